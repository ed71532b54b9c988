#pragma once

#include <QString>
#include <optional>

namespace core {

// A failure the operator is told about: what failed (with the path where there is one) and
// the system's reason, ready to show.
struct Error {
    QString message;
    // The next attempt would meet the same cause (a full disk, a missing or read-only
    // directory), so repeating the operation only repeats the failure.
    bool lasting = false;
};

// Outcome of an operation that returns nothing on success.
using Outcome = std::optional<Error>;

}  // namespace core
