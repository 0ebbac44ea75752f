#pragma once

// The SimConnect client library as the simulator link sees it: our own
// declarations of the values and calls we use, with no SDK header. Kept free of
// Boost, Qt and our logging so the fake simulator in tools/ can implement it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>

namespace kvx::simconnect {

using HResult = std::int32_t;  // 0 on success
using Handle = void*;

// Message identifiers of received records (dwID at offset 8).
inline constexpr std::uint32_t RECV_ID_NULL = 0;
inline constexpr std::uint32_t RECV_ID_EXCEPTION = 1;
inline constexpr std::uint32_t RECV_ID_OPEN = 2;
inline constexpr std::uint32_t RECV_ID_QUIT = 3;
inline constexpr std::uint32_t RECV_ID_EVENT = 4;
inline constexpr std::uint32_t RECV_ID_EVENT_FILENAME = 6;
inline constexpr std::uint32_t RECV_ID_SIMOBJECT_DATA = 8;
inline constexpr std::uint32_t RECV_ID_SYSTEM_STATE = 15;
inline constexpr std::uint32_t RECV_ID_CLIENT_DATA = 16;

// Byte offsets inside received records (little-endian, from the record start).
inline constexpr std::size_t OFF_SIZE = 0;
inline constexpr std::size_t OFF_VERSION = 4;
inline constexpr std::size_t OFF_ID = 8;
inline constexpr std::size_t OFF_REQUEST_ID = 12;      // SIMOBJECT_DATA, CLIENT_DATA, SYSTEM_STATE
inline constexpr std::size_t OFF_OBJECT_ID = 16;       // SIMOBJECT_DATA, CLIENT_DATA
inline constexpr std::size_t OFF_DEFINE_ID = 20;       // SIMOBJECT_DATA, CLIENT_DATA
inline constexpr std::size_t OFF_DATA = 40;            // SIMOBJECT_DATA, CLIENT_DATA
inline constexpr std::size_t OFF_EVENT_GROUP_ID = 12;  // EVENT, EVENT_FILENAME
inline constexpr std::size_t OFF_EVENT_ID = 16;        // EVENT, EVENT_FILENAME
inline constexpr std::size_t OFF_EVENT_DATA = 20;      // EVENT, EVENT_FILENAME
inline constexpr std::size_t OFF_FILENAME = 24;        // EVENT_FILENAME, 260 bytes
inline constexpr std::size_t OFF_STATE_INTEGER = 16;   // SYSTEM_STATE
inline constexpr std::size_t OFF_STATE_STRING = 24;    // SYSTEM_STATE, 260 bytes
inline constexpr std::size_t OFF_EXCEPTION = 12;       // EXCEPTION
inline constexpr std::size_t MAX_PATH_BYTES = 260;
inline constexpr std::size_t HEADER_BYTES = 12;  // dwSize, dwVersion, dwID

// Values passed to the calls.
inline constexpr std::uint32_t UNUSED = 0xFFFFFFFFu;
inline constexpr std::uint32_t OBJECT_ID_USER = 0;
inline constexpr std::uint32_t DATATYPE_INT32 = 1;
inline constexpr std::uint32_t DATATYPE_STRING256 = 9;
inline constexpr std::uint32_t PERIOD_SECOND = 4;
inline constexpr std::uint32_t DATA_REQUEST_FLAG_CHANGED = 0x1;
inline constexpr std::uint32_t CLIENT_DATA_PERIOD_ON_SET = 3;
inline constexpr std::uint32_t CLIENT_DATA_REQUEST_FLAG_CHANGED = 0x1;
inline constexpr std::uint32_t GROUP_PRIORITY_HIGHEST = 1;
inline constexpr std::uint32_t EVENT_FLAG_GROUPID_IS_PRIORITY = 0x10;

// Receives one record and its byte count, on the thread that called call_dispatch.
using RecordHandler = std::function<void(const std::uint8_t* record, std::uint32_t size)>;

// One loaded SimConnect library. Every call passes the connection handle that
// open() gave, and returns the library's result. The callers serialise calls on
// one handle; an implementation need not be safe for concurrent calls.
class Library {
 public:
  virtual ~Library() = default;

  // name, no window, user event 0, no event handle, configuration 0.
  virtual HResult open(Handle* out, const char* name) = 0;
  virtual HResult close(Handle h) = 0;
  // Hands each waiting record to on_record, then returns.
  virtual HResult call_dispatch(Handle h, const RecordHandler& on_record) = 0;
  virtual HResult subscribe_to_system_event(Handle h, std::uint32_t client_event, const char* name) = 0;
  virtual HResult request_system_state(Handle h, std::uint32_t request, const char* state) = 0;
  // epsilon 0, datum UNUSED.
  virtual HResult add_to_data_definition(Handle h, std::uint32_t definition, const char* datum, const char* units,
                                         std::uint32_t data_type) = 0;
  // Object, period and flags as given; origin, interval and limit 0.
  virtual HResult request_data_on_sim_object(Handle h, std::uint32_t request, std::uint32_t definition,
                                             std::uint32_t object, std::uint32_t period, std::uint32_t flags) = 0;
  virtual HResult map_client_data_name_to_id(Handle h, const char* area, std::uint32_t client_data_id) = 0;
  // epsilon 0, datum 0.
  virtual HResult add_to_client_data_definition(Handle h, std::uint32_t definition, std::uint32_t offset,
                                                std::uint32_t size) = 0;
  // Period and flags as given; origin, interval and limit 0.
  virtual HResult request_client_data(Handle h, std::uint32_t client_data_id, std::uint32_t request,
                                      std::uint32_t definition, std::uint32_t period, std::uint32_t flags) = 0;
  virtual HResult map_client_event_to_sim_event(Handle h, std::uint32_t client_event, const char* event_name) = 0;
  virtual HResult transmit_client_event(Handle h, std::uint32_t object, std::uint32_t client_event, std::uint32_t data,
                                        std::uint32_t group, std::uint32_t flags) = 0;
};

// Finds and loads the library.
class Loader {
 public:
  virtual ~Loader() = default;
  // False on a platform without SimConnect.
  virtual bool available() const = 0;
  virtual bool exists(const std::filesystem::path& file) const {
    std::error_code ec;
    return std::filesystem::is_regular_file(file, ec);
  }
  // Loads the library at file; throws std::runtime_error with the reason on failure.
  virtual std::shared_ptr<Library> load(const std::filesystem::path& file) = 0;
};

// The platform's loader: LoadLibraryW on Windows; elsewhere never available.
std::shared_ptr<Loader> make_platform_loader();

}  // namespace kvx::simconnect
