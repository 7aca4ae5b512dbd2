// A JSON value as the tests read it: the `dump` records of the headless
// display, parsed once (json_value.cpp holds the parser) into this small
// tree, and values written in a test to compare with them.
//
// It reads as nlohmann::json does for what the tests use - `d["rows"][0]`,
// `at()`, `get<int>()`, `value(key, fallback)`, `size()`, iteration over the
// elements of an array (or the values of an object, in key order),
// `Json::array({...})`, `==` with numbers, strings and values, `dump()` - so
// that no test compiles the whole JSON library. Looking up a key that is not
// there, or an index past the end, gives null; at() throws std::out_of_range
// instead. get<T>() of a value of another kind throws std::domain_error;
// numbers convert to any number type and compare by value (3 == 3u == 3.0).
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iosfwd>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace viewer_test {

class Json {
 public:
  enum class Kind { kNull, kBoolean, kInteger, kUnsigned, kFloat, kString, kArray, kObject };
  using const_iterator = std::vector<Json>::const_iterator;

  Json() = default;
  Json(std::nullptr_t) {}
  Json(bool value) : kind_(Kind::kBoolean), boolean_(value) {}
  template <std::integral T>
    requires(!std::same_as<T, bool>)
  Json(T value) {
    if constexpr (std::is_signed_v<T>) {
      kind_ = Kind::kInteger;
      integer_ = value;
    } else {
      kind_ = Kind::kUnsigned;
      unsigned_ = value;
    }
  }
  template <std::floating_point T>
  Json(T value) : kind_(Kind::kFloat), float_(static_cast<double>(value)) {}
  Json(const char* text) : kind_(Kind::kString), string_(text) {}
  Json(std::string text) : kind_(Kind::kString), string_(std::move(text)) {}
  Json(std::string_view text) : kind_(Kind::kString), string_(text) {}
  // An array of the values.
  template <typename T>
  Json(const std::vector<T>& items) : kind_(Kind::kArray) {
    items_.reserve(items.size());
    for (const T& item : items) items_.emplace_back(item);
  }

  static Json array(std::initializer_list<Json> items = {});
  static Json object(std::initializer_list<std::pair<std::string, Json>> members = {});
  // Throws std::invalid_argument when text is not one whole JSON value.
  static Json parse(std::string_view text);

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }
  bool is_boolean() const { return kind_ == Kind::kBoolean; }
  bool is_number() const { return kind_ == Kind::kInteger || kind_ == Kind::kUnsigned || kind_ == Kind::kFloat; }
  bool is_number_integer() const { return kind_ == Kind::kInteger || kind_ == Kind::kUnsigned; }
  bool is_string() const { return kind_ == Kind::kString; }
  bool is_array() const { return kind_ == Kind::kArray; }
  bool is_object() const { return kind_ == Kind::kObject; }

  // Elements of an array, members of an object; 0 for null, 1 for the rest.
  std::size_t size() const;
  bool empty() const { return size() == 0; }

  const Json& operator[](std::string_view key) const;
  const Json& operator[](const char* key) const { return (*this)[std::string_view(key)]; }
  const Json& operator[](const std::string& key) const { return (*this)[std::string_view(key)]; }
  template <std::integral T>
  const Json& operator[](T index) const {
    if constexpr (std::is_signed_v<T>) {
      if (index < 0) return Null();
    }
    return Element(static_cast<std::size_t>(index));
  }
  const Json& at(std::string_view key) const;
  const Json& at(std::size_t index) const;
  bool contains(std::string_view key) const;

  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const Json& front() const { return at(0); }
  const Json& back() const { return at(size() - 1); }
  // The keys of an object, sorted.
  const std::vector<std::string>& keys() const { return keys_; }

  template <typename T>
  T get() const {
    if constexpr (std::is_same_v<T, Json>) {
      return *this;
    } else if constexpr (std::is_same_v<T, bool>) {
      return AsBoolean();
    } else if constexpr (std::is_integral_v<T> && std::is_signed_v<T>) {
      return static_cast<T>(AsInteger());
    } else if constexpr (std::is_integral_v<T>) {
      return static_cast<T>(AsUnsigned());
    } else if constexpr (std::is_floating_point_v<T>) {
      return static_cast<T>(AsFloat());
    } else if constexpr (std::is_same_v<T, std::string>) {
      return AsString();
    } else {
      // A std::vector of any of the above.
      T out;
      for (const Json& item : AsArray()) out.push_back(item.get<typename T::value_type>());
      return out;
    }
  }
  // The member key as T, or fallback when there is none.
  template <typename T>
  T value(std::string_view key, T fallback) const {
    return contains(key) ? (*this)[key].get<T>() : fallback;
  }
  std::string value(std::string_view key, const char* fallback) const {
    return value(key, std::string(fallback));
  }

  // Compact JSON text, object members in key order (as nlohmann::json's dump()).
  std::string dump() const;

  friend bool operator==(const Json& a, const Json& b);
  friend std::ostream& operator<<(std::ostream& out, const Json& value);

 private:
  static const Json& Null();
  const Json& Element(std::size_t index) const;
  bool AsBoolean() const;
  std::int64_t AsInteger() const;
  std::uint64_t AsUnsigned() const;
  double AsFloat() const;
  const std::string& AsString() const;
  const std::vector<Json>& AsArray() const;
  // Adds a member, or replaces the member of that key.
  void Set(std::string key, Json value);
  void Push(Json value) { items_.push_back(std::move(value)); }
  friend class JsonBuilder;

  Kind kind_ = Kind::kNull;
  bool boolean_ = false;
  std::int64_t integer_ = 0;
  std::uint64_t unsigned_ = 0;
  double float_ = 0;
  std::string string_;
  std::vector<Json> items_;        // an array's elements, or an object's values in key order
  std::vector<std::string> keys_;  // an object's keys, sorted, one for each of items_
};

}  // namespace viewer_test
