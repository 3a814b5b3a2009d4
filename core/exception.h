#pragma once
// The program's error model: every failure is raised as an exception that
// carries a message. Components derive their own error types from Exception.
#include <exception>
#include <functional>
#include <string>

class Exception : public std::exception {
public:
    explicit Exception(std::string message) : Message(std::move(message)) {}
    // systemCode: the operating system's code of the failed call (errno), 0 for none.
    Exception(std::string message, int systemCode) : Message(std::move(message)), SystemCode(systemCode) {}
    const char* what() const noexcept override { return Message.c_str(); }
    const std::string& message() const noexcept { return Message; }
    // The system's own code behind the error, so that each front end can put
    // it into words of its own; 0 when there is none.
    int systemCode() const noexcept { return SystemCode; }

private:
    std::string Message;
    int SystemCode = 0;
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
