#pragma once
// Value-or-DbError: the return type of every store operation that can fail.
#include "nimbra/base/result.hpp"
#include "nimbra/db/db_error.hpp"

namespace nimbra::db {

template <class T>
using Result = base::Result<T, DbError>;

using Status = Result<void>;

}  // namespace nimbra::db
