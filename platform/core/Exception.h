#pragma once

#include <exception>
#include <QString>

// The failure every layer of the program reports; it carries its message text.
class Exception : public std::exception {
public:
    explicit Exception(QString message) : message_(std::move(message)) {}
    const QString& Message() const noexcept { return message_; }
    const char* what() const noexcept override { return "qlmedit exception"; }

private:
    QString message_;
};

// A text that does not convert to a number.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};
