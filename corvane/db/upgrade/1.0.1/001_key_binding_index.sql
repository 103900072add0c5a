CREATE INDEX IF NOT EXISTS idx_key_binding_sn_object ON t_key_binding (sn, object_id, type);
CREATE INDEX IF NOT EXISTS idx_key_binding_key_page ON t_key_binding (key, type, page);
UPDATE t_sys_info SET version = '1.0.1' WHERE id = (SELECT MIN(id) FROM t_sys_info);
