#pragma once

#include <string>
#include <string_view>

namespace kvx {

// Writes JSON in the tablet protocol's exact form: members in the order written,
// ", " and ": " as separators, no other white space, and ASCII only: \" \\ \n \r
// \t \b \f, every other character outside space..tilde as \uXXXX (lower-case hex,
// surrogate pairs above U+FFFF); the slash is not escaped. One writer serves every
// message the server builds.
class JsonWriter {
 public:
  explicit JsonWriter(std::size_t reserve = 0) { out_.reserve(reserve); }

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);  // "name": (the separator before it is automatic)

  JsonWriter& value(std::string_view s);
  JsonWriter& value(const char* s) { return value(std::string_view(s)); }
  JsonWriter& value(bool b);
  JsonWriter& value(long long n);
  JsonWriter& value(int n) { return value(static_cast<long long>(n)); }
  JsonWriter& null();

  // Appends text that is already JSON (one value).
  JsonWriter& raw(std::string_view json);

  const std::string& str() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  void before_value();
  std::string out_;
  bool need_comma_ = false;
  bool after_key_ = false;
};

// Appends s as a JSON string (with quotes) in the escaped ASCII form above.
// Invalid UTF-8 bytes are written as U+FFFD.
void append_json_string(std::string& out, std::string_view s);

}  // namespace kvx
