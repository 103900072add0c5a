// The versioned SQL script runner.
//
// A script directory holds one sub-directory per schema version, each with
// the version's scripts (files ending in ".sql", run in name order):
//
//   scripts/1.0.0/001_init.sql
//   scripts/1.0.1/001_add_media.sql
//
//   zel::Error err = pellum::sql::UpgradeDatabase(*db, "scripts", "1.0.1");
//
// All statements of one version run in one transaction: a failing file or
// statement, or a failing commit, leaves none of the version's changes.
#pragma once

#include <string_view>

#include "pellum/sql/orm/orm.h"
#include "zel/result.h"

namespace pellum::sql {

// Runs the ".sql" files of scriptDir/version on db in one transaction. In
// each file every CR LF pair is deleted and the text is cut at every ";" into
// statements, which run in order.
zel::Error UpgradeDatabase(orm::DB& db, std::string_view scriptDir, std::string_view version);

}  // namespace pellum::sql
