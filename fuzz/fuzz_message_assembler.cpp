// libFuzzer target for the telescope message assembler, fed as the link feeds it: the input is
// a sequence of arrivals with their gaps. Each arrival is framed as one byte of gap (in 10 ms
// steps, so up to 2.55 s: either side of the join window), one byte of length and that many
// bytes (fewer when the input ends). Before each arrival the held bytes whose time is up are
// taken, as the link's timer does; at the end whatever is held is taken.
//
// Checked, as the header promises: at most kMessageLength - 1 bytes are held; heldUntil is
// the join window after the first held byte; no message is empty, holds an LF or is longer
// than the bytes that have arrived; an empty block changes nothing; held bytes end by the join
// window after the first of them (joining later pieces does not move it).

#include <QByteArray>
#include <QByteArrayView>
#include <chrono>
#include <cstdint>

#include "fuzz/FuzzSupport.h"
#include "telescope/MessageAssembler.h"

using telescope::MessageAssembler;
using namespace std::chrono_literals;

using fuzzing::check;
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MessageAssembler assembler;
    MessageAssembler::Time now{0};
    qint64 arrived = 0;  // bytes handed in so far

    const auto checkMessage = [&](const QByteArray& message) {
        check(!message.isEmpty());
        check(!message.contains('\n'));
        check(message.size() <= arrived);
    };

    std::size_t at = 0;
    while (at + 2 <= size) {
        now += 10ms * data[at];
        const std::size_t length = std::min<std::size_t>(data[at + 1], size - at - 2);
        const QByteArrayView arrival(reinterpret_cast<const char*>(data + at + 2),
                                     qsizetype(length));
        at += 2 + length;

        if (const auto until = assembler.heldUntil(); until && *until <= now) {
            const auto held = assembler.takeHeld();
            check(held.has_value());
            checkMessage(*held);
            check(assembler.heldBytes() == 0);
        }
        const qsizetype heldBefore = assembler.heldBytes();
        const auto untilBefore = assembler.heldUntil();
        arrived += qint64(length);
        const auto taken = assembler.append(arrival, now);
        if (taken) {
            check(taken->count > 0);
            check(taken->count <= qint64(length) + 1);
            checkMessage(taken->newest);
        }
        if (arrival.isEmpty()) check(!taken && assembler.heldBytes() == heldBefore);
        check(assembler.heldBytes() < telescope::kMessageLength);
        // Held bytes are the earlier ones joined (their time kept) or begin with this arrival.
        const auto until = assembler.heldUntil();
        check(until.has_value() == (assembler.heldBytes() > 0));
        if (until)
            check(*until == now + MessageAssembler::kJoinWindow ||
                  (untilBefore && *until == *untilBefore && assembler.heldBytes() >= heldBefore));
    }
    if (assembler.heldBytes() > 0) {
        const auto held = assembler.takeHeld();
        check(held.has_value());
        checkMessage(*held);
    }
    check(!assembler.takeHeld().has_value() && !assembler.heldUntil().has_value());
    return 0;
}
