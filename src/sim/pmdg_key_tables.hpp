#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvx::pmdg {

struct KeyEntry {
  std::string name;
  std::uint32_t number;  // the PMDG event number ("#number")
};
// Key name to PMDG event number, in the order of the aircraft's keyboard.
using KeyTable = std::vector<KeyEntry>;

const KeyTable& evt_777_cdu_l();  // 69 keys
const KeyTable& evt_777_cdu_r();  // the same keys on the first officer's CDU
const KeyTable& evt_737_cdu_l();  // 70 keys ("DEP ARR" and "DEP" share one event)
const KeyTable& evt_737_cdu_r();

std::optional<std::uint32_t> find_key(const KeyTable& table, std::string_view name);

// The table for an aircraft ("777" picks the 777's, anything else the 737's) and a
// side ("fo" picks the first officer's, anything else the captain's).
const KeyTable& key_table_for(std::string_view aircraft, std::string_view side);

struct ClrCodes {
  std::uint32_t press;
  std::uint32_t release;
};
ClrCodes clr_codes_for(std::string_view aircraft, std::string_view side);

}  // namespace kvx::pmdg
