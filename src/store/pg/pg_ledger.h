#pragma once
// The desk's ledger's tables on the shared register (pg_ledger.cpp), for
// what fills them besides the register's own calls: a desk's file moved in.
#include <string>
#include <vector>

#include "store/desk_ledger.h"
#include "store/pg/pg_link.h"

namespace velmora {

// Makes booking_payments, doctors and booking_corrections when missing.
// Throws as PgLink::run.
void create_ledger_tables(PgLink& link, Deadline deadline);

// Adds `doctors` to the list, in a transaction `link` has begun: each one
// whose name is not listed yet and whose file form no listed doctor has
// (the listed one stays). Answers how many were added.
long long add_doctors(PgLink& link, const std::vector<Doctor>& doctors, Deadline deadline);

}  // namespace velmora
