// Measures how soon a client has the image, through indiserver on 127.0.0.1 and libindi's client
// library (the same one KStars uses), the two drivers side by side on the same machine:
//  - indi_tessaly_ccd with the simulated camera: from ":J" passed to the bus (its time stamp in
//    the driver's command log) to the decoded BLOB at the client. The simulated bus moves the
//    image at once (the simulated camera makes it when the exposure starts, as the real one holds
//    it when the exposure is over), so this is the driver's own delivery.
//  - Debian's indi_simulator_ccd, chip 512 x 576 cut to a 384 x 576 frame: from the exposure's
//    end to the decoded BLOB. The end is the request's send time plus the exposure time; the
//    simulator starts its clock between the send and its Busy answer, so the figure is high by
//    at most the request's round trip, which is printed with it.
// Runs alternate between the two, each after one run not counted. Goal: the driver is not slower
// than the bus transfer plus the simulator's delivery.
// Usage: bench_indi_image_latency [runs, default 20] [exposure seconds, default 1]

#include <QCoreApplication>
#include <QFile>
#include <QStandardPaths>
#include <cstdio>

#include "IndiRig.h"
#include "IndiServer.h"

namespace {

using bench::Client;
using bench::Event;
using bench::Stamp;

const char* const kOurs = "Star 1 CCD";
const char* const kSimulator = "CCD Simulator";

struct Delivery {
    double milliseconds = 0;
    double roundTrip = 0;  // request sent to its Busy answer
    int bytes = 0;
};

bool IsImage(const Event& event) {
    return event.kind == Event::Kind::Update && event.property == "CCD1" && event.blobBytes > 0;
}

// The time stamp of the last ":J" in the driver's command log.
std::optional<Stamp> LastReadCommand(const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QList<QByteArray> lines = file.readAll().split('\n');
    for (auto line = lines.rbegin(); line != lines.rend(); ++line)
        if (line->startsWith(":J\t")) return bench::FromNanoseconds(line->mid(3).toLongLong());
    return std::nullopt;
}

// One exposure; the image's arrival and the request's answer, or empty with a message printed.
std::optional<std::pair<Event, Event>> Expose(Client& client, double seconds, Stamp& sent) {
    size_t from = client.Mark();
    sent = client.RequestExposure(seconds);
    const std::optional<Event> busy =
        client.WaitState(from, "CCD_EXPOSURE", {IPS_BUSY, IPS_ALERT}, 10);
    if (!busy || busy->state != IPS_BUSY) {
        std::fprintf(stderr, "the exposure was not started: %s\n", client.Messages(0).c_str());
        return std::nullopt;
    }
    const std::optional<Event> image = client.WaitFor(from, IsImage, seconds + 30);
    if (!image) {
        std::fprintf(stderr, "no image arrived: %s\n", client.Messages(0).c_str());
        return std::nullopt;
    }
    client.WaitState(from, "CCD_EXPOSURE", {IPS_OK, IPS_ALERT}, 10);
    return std::make_pair(*busy, *image);
}

std::optional<Delivery> OursOnce(Client& client, const QString& log, double seconds) {
    Stamp sent;
    const auto answered = Expose(client, seconds, sent);
    if (!answered) return std::nullopt;
    const std::optional<Stamp> read = LastReadCommand(log);
    if (!read) {
        std::fprintf(stderr, "no \":J\" in the command log %s\n", qPrintable(log));
        return std::nullopt;
    }
    return Delivery{bench::Milliseconds(*read, answered->second.at),
                    bench::Milliseconds(sent, answered->first.at), answered->second.blobBytes};
}

std::optional<Delivery> SimulatorOnce(Client& client, double seconds) {
    Stamp sent;
    const auto answered = Expose(client, seconds, sent);
    if (!answered) return std::nullopt;
    const Stamp end =
        sent + std::chrono::duration_cast<Stamp::duration>(std::chrono::duration<double>(seconds));
    return Delivery{bench::Milliseconds(end, answered->second.at),
                    bench::Milliseconds(sent, answered->first.at), answered->second.blobBytes};
}

bool Connected(Client& client) {
    size_t from = client.Mark();
    if (!client.SetSwitch("CONNECTION", "CONNECT")) return false;
    const auto state = client.WaitState(from, "CONNECTION", {IPS_OK, IPS_ALERT}, 20);
    return state && state->state == IPS_OK;
}

bool SetUpOurs(Client& client) {
    size_t from = client.Mark();
    if (!client.SetText("CAMERA_BUS", "BACKEND", "sim")) return false;
    if (!client.WaitState(from, "CAMERA_BUS", {IPS_OK}, 10)) return false;
    return Connected(client);
}

bool SetUpSimulator(Client& client) {
    size_t from = client.Mark();
    if (!client.SetNumbers("SIMULATOR_SETTINGS", {{"SIM_XRES", 512}, {"SIM_YRES", 576}}))
        return false;
    if (!client.WaitState(from, "SIMULATOR_SETTINGS", {IPS_OK, IPS_IDLE}, 10)) return false;
    if (!Connected(client)) return false;
    from = client.Mark();
    if (!client.SetNumbers("CCD_FRAME", {{"X", 0}, {"Y", 0}, {"WIDTH", 384}, {"HEIGHT", 576}}))
        return false;
    const auto frame = client.WaitState(from, "CCD_FRAME", {IPS_OK, IPS_ALERT}, 10);
    return frame && frame->state == IPS_OK;
}

void Print(const char* what, const std::vector<Delivery>& runs) {
    std::vector<double> delivery;
    std::vector<double> roundTrip;
    for (const Delivery& run : runs) {
        delivery.push_back(run.milliseconds);
        roundTrip.push_back(run.roundTrip);
    }
    std::printf(
        "%-58s median %7.1f ms, max %7.1f ms  (BLOB %d bytes; request round trip median "
        "%.1f ms, max %.1f ms)\n",
        what, bench::Median(delivery), bench::Maximum(delivery), runs.front().bytes,
        bench::Median(roundTrip), bench::Maximum(roundTrip));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 1.0;
    const QString simulator = QStandardPaths::findExecutable(QStringLiteral("indi_simulator_ccd"));
    if (simulator.isEmpty()) {
        std::fprintf(stderr, "indi_simulator_ccd is not installed (Debian's indi-bin)\n");
        return 1;
    }

    IndiServer ours{QStringLiteral(INDI_DRIVER)};
    const QString log = ours.home() + QStringLiteral("/commands.txt");
    IndiServer theirs{simulator};
    if (!ours.Start({QStringLiteral("TESSALY_COMMAND_LOG=") + log}) || !theirs.Start()) {
        std::fprintf(stderr, "indiserver did not start\n");
        return 1;
    }
    Client ourClient;
    Client theirClient;
    if (!ourClient.Open(ours.port(), kOurs) || !SetUpOurs(ourClient)) {
        std::fprintf(stderr, "%s did not connect: %s\n", kOurs, ourClient.Messages(0).c_str());
        return 1;
    }
    if (!theirClient.Open(theirs.port(), kSimulator) || !SetUpSimulator(theirClient)) {
        std::fprintf(stderr, "%s did not connect: %s\n", kSimulator,
                     theirClient.Messages(0).c_str());
        return 1;
    }

    std::printf("%d runs of %.1f s exposures each, alternating\n", runs, seconds);
    std::fflush(stdout);
    std::vector<Delivery> ourRuns;
    std::vector<Delivery> theirRuns;
    for (int run = 0; run <= runs; ++run) {
        const std::optional<Delivery> mine = OursOnce(ourClient, log, seconds);
        const std::optional<Delivery> other = SimulatorOnce(theirClient, seconds);
        if (!mine || !other) return 1;
        // The first of each only warms the caches.
        if (run == 0) continue;
        ourRuns.push_back(*mine);
        theirRuns.push_back(*other);
    }
    Print("indi_tessaly_ccd (sim): \":J\" sent -> image at the client", ourRuns);
    Print("indi_simulator_ccd 384 x 576: exposure end -> image", theirRuns);
    return 0;
}
