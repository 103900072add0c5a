INSERT OR IGNORE INTO t_sys_info (version) VALUES ('1.0.0');
UPDATE t_sys_info SET version = '1.0.0' WHERE id = (SELECT MIN(id) FROM t_sys_info);
