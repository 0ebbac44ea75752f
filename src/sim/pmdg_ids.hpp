/*
 * Compile-time identifiers for the simulator link: the request and definition numbers of the
 * detection data, and six client data areas (captain CDU, first officer CDU and a light data block
 * for each of the 777 and 737 prefixes). It also holds the byte layout of the CDU light records
 * inside the data blocks, the click flags for key events, and the ROTOR_BRAKE parameters for CLR.
 * AREAS ties each area's name to its ids, size, prefix and tag in subscription order. No state is
 * kept.
 */
#pragma once

#include <array>
#include <cstdint>

// Identifiers of the simulator link: what it subscribes to at every connection,
// and the byte layout of the PMDG areas it reads.

namespace kvx::pmdg {

// Detection.
inline constexpr std::uint32_t AIRCRAFT_EVENT_ID = 8;
// Request and definition numbers for the detection data: the aircraft path, title and camera
// state.
inline constexpr std::uint32_t AIRCRAFT_PATH_REQUEST_ID = 100;
inline constexpr std::uint32_t TITLE_DEFINITION_ID = 200;
inline constexpr std::uint32_t TITLE_REQUEST_ID = 201;
inline constexpr std::uint32_t CAMERA_STATE_DEFINITION_ID = 202;
inline constexpr std::uint32_t CAMERA_STATE_REQUEST_ID = 203;

// CLR goes through ROTOR_BRAKE with a code in its data.
inline constexpr std::uint32_t CLR_PRESS_LOCAL_ID = 36865;
// Follows the press id as the next number.
inline constexpr std::uint32_t CLR_RELEASE_LOCAL_ID = 36866;

// Screen areas and their requests.
inline constexpr std::uint32_t CDU_SCREEN_SIZE = 1008;
// Symbol, colour and flags bytes, in the order decode_cdu_screen reads them; 24 columns × 14 rows
// × 3 = 1008, which is CDU_SCREEN_SIZE.
inline constexpr int CDU_CELL_SIZE = 3;
inline constexpr std::uint32_t CDU_777_REQUEST_ID = 1;
// Each first officer request number is the captain's plus 20: 21 = 1 + 20 and 29 = 9 + 20.
inline constexpr std::uint32_t CDU_777_FO_REQUEST_ID = 21;
inline constexpr std::uint32_t LED_777_REQUEST_ID = 3;
inline constexpr std::uint32_t CDU_737_REQUEST_ID = 9;
inline constexpr std::uint32_t CDU_737_FO_REQUEST_ID = 29;
inline constexpr std::uint32_t LED_737_REQUEST_ID = 10;

// Client data area ids, with definition numbers given separately below.
inline constexpr std::uint32_t PMDG_777X_CDU_0_ID = 1313306677;
inline constexpr std::uint32_t PMDG_777X_CDU_1_ID = 1313306678;
inline constexpr std::uint32_t PMDG_777X_DATA_ID = 1347241031;
inline constexpr std::uint32_t PMDG_NG3_CDU_0_ID = 1313289013;
inline constexpr std::uint32_t PMDG_NG3_CDU_1_ID = 1313289014;
inline constexpr std::uint32_t PMDG_NG3_DATA_ID = 1313289009;

inline constexpr std::uint32_t PMDG_777X_CDU_0_DEFINITION = 1313306680;
inline constexpr std::uint32_t PMDG_777X_CDU_1_DEFINITION = 1313306681;
inline constexpr std::uint32_t PMDG_777X_DATA_DEFINITION = 1347241032;
inline constexpr std::uint32_t PMDG_NG3_CDU_0_DEFINITION = 1313289016;
inline constexpr std::uint32_t PMDG_NG3_CDU_1_DEFINITION = 1313289017;
// The 737 data area uses this as its definition number in AREAS.
inline constexpr std::uint32_t LED_737_DEFINITION = 5;

// Light records: element per CDU in each block.
inline constexpr std::uint32_t PMDG_777X_LED_OFFSET = 396;
// The 777 light blocks start 3 bytes apart (396, 399, 402, 405, 408), one byte per CDU in each
// block.
inline constexpr std::uint32_t PMDG_777X_DSPY_OFFSET = 399;
inline constexpr std::uint32_t PMDG_777X_FAIL_OFFSET = 402;
inline constexpr std::uint32_t PMDG_777X_MSG_OFFSET = 405;
inline constexpr std::uint32_t PMDG_777X_OFST_OFFSET = 408;
// The last block ends at 408 + 3 = 411, so the data area is read only up to here.
inline constexpr std::uint32_t PMDG_777X_ANNUN_END = 411;
inline constexpr std::uint32_t PMDG_777X_LED_SIZE = 3;
// Element positions within a three-byte block; the captain and first officer take elements 1 and
// 2.
inline constexpr int PMDG_777X_LED_INDEX = 1;
inline constexpr int PMDG_777X_LED_INDEX_FO = 2;

// The 737 blocks are 2 bytes apart (543..551), and the last ends at 551 + 2 = 553.
inline constexpr std::uint32_t PMDG_NG3_LED_OFFSET = 543;
inline constexpr std::uint32_t PMDG_NG3_CALL_OFFSET = 545;
inline constexpr std::uint32_t PMDG_NG3_FAIL_OFFSET = 547;
inline constexpr std::uint32_t PMDG_NG3_MSG_OFFSET = 549;
inline constexpr std::uint32_t PMDG_NG3_OFST_OFFSET = 551;
inline constexpr std::uint32_t PMDG_NG3_ANNUN_END = 553;
inline constexpr std::uint32_t PMDG_NG3_LED_SIZE = 2;
// In a two-byte block, the captain and first officer take elements 0 and 1.
inline constexpr int PMDG_NG3_LED_INDEX = 0;
inline constexpr int PMDG_NG3_LED_INDEX_FO = 1;

// One client data area, in subscription order.
struct Area {
  const char* name;
  std::uint32_t client_data_id;
  // Data definition number registered for the area.
  std::uint32_t definition_id;
  // Bytes requested: a full screen for CDU areas, or the end of the last light block for data
  // areas.
  std::uint32_t size;
  std::uint32_t request_id;
  const char* prefix;  // "777" or "737"
  const char* tag;     // "CDU", "FO CDU" or "LED"
};

// Six rows: 777 CDU, FO CDU and LED, then the same three for the 737.
inline constexpr std::array<Area, 6> AREAS{{
    {"PMDG_777X_CDU_0", PMDG_777X_CDU_0_ID, PMDG_777X_CDU_0_DEFINITION, CDU_SCREEN_SIZE, CDU_777_REQUEST_ID, "777",
     "CDU"},
    {"PMDG_777X_CDU_1", PMDG_777X_CDU_1_ID, PMDG_777X_CDU_1_DEFINITION, CDU_SCREEN_SIZE, CDU_777_FO_REQUEST_ID, "777",
     "FO CDU"},
    {"PMDG_777X_Data", PMDG_777X_DATA_ID, PMDG_777X_DATA_DEFINITION, PMDG_777X_ANNUN_END, LED_777_REQUEST_ID, "777",
     "LED"},
    {"PMDG_NG3_CDU_0", PMDG_NG3_CDU_0_ID, PMDG_NG3_CDU_0_DEFINITION, CDU_SCREEN_SIZE, CDU_737_REQUEST_ID, "737", "CDU"},
    {"PMDG_NG3_CDU_1", PMDG_NG3_CDU_1_ID, PMDG_NG3_CDU_1_DEFINITION, CDU_SCREEN_SIZE, CDU_737_FO_REQUEST_ID, "737",
     "FO CDU"},
    {"PMDG_NG3_Data", PMDG_NG3_DATA_ID, LED_737_DEFINITION, PMDG_NG3_ANNUN_END, LED_737_REQUEST_ID, "737", "LED"},
}};

// Click data of a key event.
inline constexpr std::uint32_t MOUSE_FLAG_LEFTSINGLE = 0x20000000;
// Each flag is one bit: press is bit 29 and release is bit 30.
inline constexpr std::uint32_t MOUSE_FLAG_LEFTRELEASE = 0x40000000;

// ROTOR_BRAKE codes of CLR: (CLR event number - 69632) * 100 + 1 / + 4.
inline constexpr std::uint32_t CLR_777_PRESS_PARAM = 39501;
// Press ends in 01 and release in 04 under the formula above; 39501 and 39504 share the prefix
// 395, so the CLR event number is 69632 + 395 = 70027.
inline constexpr std::uint32_t CLR_777_RELEASE_PARAM = 39504;
inline constexpr std::uint32_t CLR_777_FO_PRESS_PARAM = 46801;
inline constexpr std::uint32_t CLR_777_FO_RELEASE_PARAM = 46804;
inline constexpr std::uint32_t CLR_737_PRESS_PARAM = 60201;
inline constexpr std::uint32_t CLR_737_RELEASE_PARAM = 60204;
inline constexpr std::uint32_t CLR_737_FO_PRESS_PARAM = 67401;
inline constexpr std::uint32_t CLR_737_FO_RELEASE_PARAM = 67404;

// The client event a PMDG event number is mapped to: its low 16 bits.
constexpr std::uint32_t client_event_of(std::uint32_t pmdg_number) {
  // Keeps the low 16 bits; for example, 0x12345678 maps to 0x5678.
  return pmdg_number & 0xFFFFu;
}

}  // namespace kvx::pmdg
