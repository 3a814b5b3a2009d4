#pragma once
// The program's error model: every failure is raised as an exception that
// carries a message. Components derive their own error types from Exception.
#include <exception>
#include <functional>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    const std::string& message() const noexcept { return Message; }

private:
    std::string Message;
};

// A text that is not a valid integer ("'%s' is not a valid integer value").
class ConvertError : public Exception {
public:
    using Exception::Exception;
};

// An operation that is not allowed in the object's present state (range errors).
class InvalidOperationError : public Exception {
public:
    using Exception::Exception;
};

// Errors that escape an event handler delivered by a component (a serial event,
// a socket notification) go to one application-wide reporter. The main window
// installs its error box here; without one the message goes to stderr.
using UnhandledErrorHandler = std::function<void(const std::exception&)>;
void setUnhandledErrorHandler(UnhandledErrorHandler handler);
void reportUnhandledError(const std::exception& error);
