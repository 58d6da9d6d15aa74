#pragma once
// An error category of our own: a name and one text per value of an enum.

#include <boost/system/error_code.hpp>

#include <string>

namespace morva::util {

class TextCategory final : public boost::system::error_category {
  public:
    // text(value) is the message of each value of the enum, nullptr for any other value.
    using TextOf = const char* (*)(int value);

    TextCategory(const char* name, TextOf text) : name_(name), text_(text) {}

    const char* name() const noexcept override { return name_; }
    std::string message(int value) const override {
        const char* text = text_(value);
        return text != nullptr ? text : "unknown error";
    }

  private:
    const char* name_;
    TextOf text_;
};

}  // namespace morva::util
