#pragma once

#include <cassert>
#include <memory>
#include <type_traits>
#include <utility>
#include <variant>

namespace tellaro {

class BrokerError;

// A value or one error. Small on purpose: construct from either side, test, take.
template <class T, class E = BrokerError>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::decay_t<T>, std::decay_t<E>>);

 public:
  Result(const T& value) : v_(std::in_place_index<0>, value) {}
  Result(T&& value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(const E& error) : v_(std::in_place_index<1>, error) {}
  Result(E&& error) : v_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  E& error() & { return std::get<1>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, E> v_;
};

// Success is the common case, so it is a null pointer: one word, tested and dropped inline.
template <class E>
class [[nodiscard]] Result<void, E> {
 public:
  Result() = default;
  Result(const E& error) : error_(std::make_unique<E>(error)) {}
  Result(E&& error) : error_(std::make_unique<E>(std::move(error))) {}
  Result(const Result& other) : error_(copy(other)) {}
  // A moved-from failure stays a failure (its error moved from), as a moved-from value would.
  Result(Result&& other) : error_(take(other)) {}
  Result& operator=(const Result& other) {
    if (this != &other) error_ = copy(other);
    return *this;
  }
  Result& operator=(Result&& other) {
    if (this != &other) error_ = take(other);
    return *this;
  }

  bool ok() const { return error_ == nullptr; }
  explicit operator bool() const { return ok(); }
  E& error() & {
    assert(error_);
    return *error_;
  }
  const E& error() const& {
    assert(error_);
    return *error_;
  }
  E&& error() && {
    assert(error_);
    return std::move(*error_);
  }

 private:
  static std::unique_ptr<E> copy(const Result& other) {
    return other.error_ ? std::make_unique<E>(*other.error_) : nullptr;
  }
  static std::unique_ptr<E> take(Result& other) {
    return other.error_ ? std::make_unique<E>(std::move(*other.error_)) : nullptr;
  }
  std::unique_ptr<E> error_;
};

}  // namespace tellaro
