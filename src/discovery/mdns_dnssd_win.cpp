// The advertiser over the Windows 10 DNS-SD API of dnsapi.dll, looked up at run
// time: an older system (or wine) without it has no mDNS facility.
// Order matters: winsock2 before windows, windows before windns.
// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <windns.h>
// clang-format on

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/ip/address_v4.hpp>

#include "discovery/dnssd_responder.hpp"
#include "discovery/mdns_advertiser.hpp"

#ifndef DNS_REQUEST_PENDING
#define DNS_REQUEST_PENDING 9506
#endif

namespace kvx {

namespace {

using ConstructInstanceFn = PDNS_SERVICE_INSTANCE(WINAPI*)(PCWSTR, PCWSTR, PIP4_ADDRESS, PIP6_ADDRESS, WORD, WORD, WORD,
                                                           DWORD, PCWSTR*, PCWSTR*);
using FreeInstanceFn = VOID(WINAPI*)(PDNS_SERVICE_INSTANCE);
using RegisterFn = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);
using DeRegisterFn = DWORD(WINAPI*)(PDNS_SERVICE_REGISTER_REQUEST, PDNS_SERVICE_CANCEL);

struct DnsApiFunctions {
  ConstructInstanceFn construct_instance = nullptr;
  FreeInstanceFn free_instance = nullptr;
  RegisterFn register_service = nullptr;
  DeRegisterFn deregister_service = nullptr;
};

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string system_error_text(DWORD code) {
  char* buf = nullptr;
  const DWORD n =
      FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<LPSTR>(&buf), 0, nullptr);
  std::string text = n && buf ? std::string(buf, n) : std::string();
  if (buf) LocalFree(buf);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
  return text.empty() ? fmt::format("error {}", code) : fmt::format("{} (error {})", text, code);
}

// What one registration keeps alive for the API: the request (reused to
// deregister), its instance and the pending completions.
//
// Thread contract: completions arrive on system threads and only read `done`
// under mu; the responder's thread sets `done` before each call and frees the
// instance only when no call is outstanding.
struct Registration {
  DnsApiFunctions fn;
  DNS_SERVICE_REGISTER_REQUEST request{};
  PDNS_SERVICE_INSTANCE instance = nullptr;
  std::mutex mu;
  DnsSdApi::Completion done;
  std::atomic<int> outstanding{0};
};

VOID WINAPI on_complete(DWORD status, PVOID context, PDNS_SERVICE_INSTANCE instance) {
  auto* reg = static_cast<Registration*>(context);
  if (instance && reg->fn.free_instance) reg->fn.free_instance(instance);
  DnsSdApi::Completion done;
  {
    std::lock_guard lock(reg->mu);
    done = std::move(reg->done);
    reg->done = nullptr;
  }
  reg->outstanding--;
  if (done) done(status);
}

DnsSdApi make_api(const DnsApiFunctions& fn) {
  auto reg = std::make_shared<Registration>();
  reg->fn = fn;
  DnsSdApi api;
  api.pending_status = DNS_REQUEST_PENDING;
  api.success_status = ERROR_SUCCESS;
  api.error_text = [](DnsSdApi::Status s) { return system_error_text(static_cast<DWORD>(s)); };
  api.register_service = [reg](const ServiceRecord& record, DnsSdApi::Completion done) -> DnsSdApi::Status {
    const std::wstring name = widen(without_trailing_dot(record.instance_name));
    const std::wstring host = widen(without_trailing_dot(record.host_name));
    // IP4_ADDRESS is in network byte order, as the address's bytes stand.
    const auto bytes = boost::asio::ip::make_address_v4(record.address).to_bytes();
    IP4_ADDRESS ip4 = 0;
    std::memcpy(&ip4, bytes.data(), sizeof ip4);
    std::vector<std::wstring> keys, values;
    for (const auto& [k, v] : record.txt) {
      keys.push_back(widen(k));
      values.push_back(widen(v));
    }
    std::vector<PCWSTR> key_ptrs, value_ptrs;
    for (size_t i = 0; i < keys.size(); ++i) {
      key_ptrs.push_back(keys[i].c_str());
      value_ptrs.push_back(values[i].c_str());
    }
    // IPv4 only: no IPv6 address is given to the instance.
    reg->instance =
        reg->fn.construct_instance(name.c_str(), host.c_str(), &ip4, nullptr, static_cast<WORD>(record.port), 0, 0,
                                   static_cast<DWORD>(keys.size()), key_ptrs.data(), value_ptrs.data());
    if (!reg->instance) return ERROR_OUTOFMEMORY;
    reg->request.Version = DNS_QUERY_REQUEST_VERSION1;
    reg->request.InterfaceIndex = 0;
    reg->request.pServiceInstance = reg->instance;
    reg->request.pRegisterCompletionCallback = &on_complete;
    reg->request.pQueryContext = reg.get();
    reg->request.hCredentials = nullptr;
    reg->request.unicastEnabled = FALSE;
    {
      std::lock_guard lock(reg->mu);
      reg->done = std::move(done);
    }
    reg->outstanding++;
    const DWORD rc = reg->fn.register_service(&reg->request, nullptr);
    if (rc != DNS_REQUEST_PENDING) reg->outstanding--;
    return rc;
  };
  api.deregister_service = [reg](DnsSdApi::Completion done) -> DnsSdApi::Status {
    {
      std::lock_guard lock(reg->mu);
      reg->done = std::move(done);
    }
    reg->outstanding++;
    const DWORD rc = reg->fn.deregister_service(&reg->request, nullptr);
    if (rc != DNS_REQUEST_PENDING) reg->outstanding--;
    return rc;
  };
  api.release = [reg] {
    // A call still pending may yet use the request and instance: leave them to the
    // end of the process rather than free them under the system's feet.
    if (reg->outstanding.load() != 0) {
      new std::shared_ptr<Registration>(reg);  // kept for the completion still to come
      return;
    }
    if (!reg->instance) return;
    reg->fn.free_instance(reg->instance);
    reg->instance = nullptr;
  };
  return api;
}

class DnsSdAdvertiser final : public MdnsAdvertiser {
 public:
  std::unique_ptr<MdnsResponder> start() override {
    HMODULE dll = LoadLibraryW(L"dnsapi.dll");
    if (!dll) throw MdnsUnavailable("dnsapi.dll not found");
    DnsApiFunctions fn;
    fn.construct_instance = reinterpret_cast<ConstructInstanceFn>(
        reinterpret_cast<void*>(GetProcAddress(dll, "DnsServiceConstructInstance")));
    fn.free_instance =
        reinterpret_cast<FreeInstanceFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DnsServiceFreeInstance")));
    fn.register_service =
        reinterpret_cast<RegisterFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DnsServiceRegister")));
    fn.deregister_service =
        reinterpret_cast<DeRegisterFn>(reinterpret_cast<void*>(GetProcAddress(dll, "DnsServiceDeRegister")));
    // The library stays loaded for the life of the process (completions call into it).
    if (!fn.construct_instance || !fn.free_instance || !fn.register_service || !fn.deregister_service)
      throw MdnsUnavailable("the DNS-SD functions are missing from dnsapi.dll");
    return make_dnssd_responder(make_api(fn));
  }
};

}  // namespace

std::unique_ptr<MdnsAdvertiser> make_platform_advertiser() {
  return std::make_unique<DnsSdAdvertiser>();
}

}  // namespace kvx
