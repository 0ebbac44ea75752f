/*
 * Builds the tables that turn CDU key names into PMDG event numbers for the 777 and 737, captain
 * and first officer, and picks each side's CLR press and release parameters. Each captain table is
 * assembled from runs of consecutive numbers. Each first officer table is a copy of the captain's,
 * shifted by a fixed amount. Every table is built on its first request, kept in a function-local
 * static and returned by reference. find_key searches a table linearly.
 */
#include "sim/pmdg_key_tables.hpp"

#include "sim/pmdg_ids.hpp"

namespace kvx::pmdg {

namespace {

// Appends a run of keys that map to consecutive numbers.
void add_run(KeyTable& t, std::initializer_list<const char*> names, std::uint32_t first) {
  // Post-increment gives the first name the value of first itself, e.g. LSK1L gets 69960 and the
  // twentieth name, HOLD, gets 69979.
  for (const char* n : names) t.push_back({n, first++});
}

void add_letters(KeyTable& t, std::uint32_t first) {
  // There are 26 letters: A gets first and Z gets first + 25, so the 777 run from 69998 ends at Z
  // = 70023, just before SP = 70024.
  for (char c = 'A'; c <= 'Z'; ++c) t.push_back({std::string(1, c), first++});
}

KeyTable build_777_l() {
  KeyTable t;
  add_run(t, {"LSK1L", "LSK2L", "LSK3L", "LSK4L", "LSK5L",   "LSK6L", "LSK1R", "LSK2R", "LSK3R", "LSK4R",
              "LSK5R", "LSK6R", "INIT",  "RTE",   "DEP ARR", "ALTN",  "CRZ",   "FIX",   "LEGS",  "HOLD"},
          69960);
  t.push_back({"FMC", 73103});
  add_run(t,
          {"PROG", "EXEC", "MENU", "NAV", "PREV PAGE", "NEXT PAGE", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".",
           "0", "+/-"},
          69980);
  add_letters(t, 69998);
  add_run(t, {"SP", "DEL", "/", "CLR"}, 70024);
  return t;
}

KeyTable build_737_l() {
  KeyTable t;
  add_run(t, {"LSK1L", "LSK2L", "LSK3L", "LSK4L", "LSK5L", "LSK6L", "LSK1R", "LSK2R", "LSK3R", "LSK4R",
              "LSK5R", "LSK6R", "INIT",  "RTE",   "CLB",   "CRZ",   "DES",   "MENU",  "LEGS",  "DEP ARR"},
          70166);
  // DEP takes the same number as the DEP ARR before it (70166 + 19 = 70185), so both names send
  // one event.
  t.push_back({"DEP", 70185});
  add_run(t,
          {"HOLD", "PROG", "EXEC", "N1LIMIT", "FIX", "PREV PAGE", "NEXT PAGE", "1", "2", "3", "4", "5", "6", "7", "8",
           "9", ".", "0", "+/-"},
          70186);
  add_letters(t, 70205);
  add_run(t, {"SP", "DEL", "/", "CLR"}, 70231);
  return t;
}

KeyTable shifted(const KeyTable& base, std::uint32_t by) {
  KeyTable t = base;
  for (auto& e : t) e.number += by;
  return t;
}

}  // namespace

const KeyTable& evt_777_cdu_l() {
  static const KeyTable t = build_777_l();
  return t;
}

const KeyTable& evt_777_cdu_r() {
  static const KeyTable t = [] {
    // Every 777 key moves by 73, e.g. LSK1L 69960 becomes 70033; the loop then replaces the
    // shifted FMC value (73176) with 73833.
    KeyTable r = shifted(evt_777_cdu_l(), 73);
    // The first officer's FMC key does not follow the +73 rule.
    for (auto& e : r)
      if (e.name == "FMC") e.number = 73833;
    return r;
  }();
  return t;
}

const KeyTable& evt_737_cdu_l() {
  static const KeyTable t = build_737_l();
  return t;
}

const KeyTable& evt_737_cdu_r() {
  static const KeyTable t = shifted(evt_737_cdu_l(), 72);
  return t;
}

std::optional<std::uint32_t> find_key(const KeyTable& table, std::string_view name) {
  // The first entry with the name wins; an unknown name gives nullopt.
  for (const auto& e : table)
    if (e.name == name) return e.number;
  return std::nullopt;
}

const KeyTable& key_table_for(std::string_view aircraft, std::string_view side) {
  const bool fo = side == "fo";
  if (aircraft == "777") return fo ? evt_777_cdu_r() : evt_777_cdu_l();
  return fo ? evt_737_cdu_r() : evt_737_cdu_l();
}

ClrCodes clr_codes_for(std::string_view aircraft, std::string_view side) {
  const bool fo = side == "fo";
  if (aircraft == "777")
    return fo ? ClrCodes{CLR_777_FO_PRESS_PARAM, CLR_777_FO_RELEASE_PARAM}
              : ClrCodes{CLR_777_PRESS_PARAM, CLR_777_RELEASE_PARAM};
  return fo ? ClrCodes{CLR_737_FO_PRESS_PARAM, CLR_737_FO_RELEASE_PARAM}
            : ClrCodes{CLR_737_PRESS_PARAM, CLR_737_RELEASE_PARAM};
}

}  // namespace kvx::pmdg
