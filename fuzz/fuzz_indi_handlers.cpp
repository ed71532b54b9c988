// libFuzzer target for the INDI driver's handlers: the input is what a new client sends, bytes of
// XML read by libindi's own parser and dispatched to the driver as indiserver hands them on
// (libindi's `dispatch`, which calls the number, switch and text handlers). The driver is made
// once, as in a driver process (libindi keeps a device's texts for the process's life, and a
// device per input would leak them at every input); after each input it is put back as a new
// client finds it: aborted, disconnected, its settings at their defaults.
//
// The camera bus may only be the simulator: a setting that would reach an adapter (a serial
// device, a host) or the GPIB library is not tried. Exposures never reach their waits: libindi's
// loop runs only at the end of an input, after an abort, to let the driver drop what was asked.
// The driver's replies go to /dev/null.
//
// Checked: the driver neither crashes nor leaks on any input (the sanitizers), and after the
// abort and the disconnection it is disconnected, whatever came before.

#include <fcntl.h>
#include <libindi/eventloop.h>
#include <libindi/indidriver.h>
#include <libindi/lilxml.h>
#include <unistd.h>

#include <QByteArray>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "indi/StarCcd.h"

namespace {

void Dispatch(LilXML* parser, const QByteArray& bytes) {
    char message[MAXRBUF];
    for (const char c : bytes) {
        XMLEle* root = readXMLEle(parser, c, message);
        if (!root) continue;
        // libindi's dispatch ends the process on a getProperties without a version, or with one
        // above its own (fuzz/README.md): its rule, not a handler of the driver's.
        if (std::strcmp(tagXMLEle(root), "getProperties") != 0) dispatch(root, message);
        delXMLEle(root);
    }
}

// Runs what the handlers left to libindi's loop, as the driver's main loop would next.
void TurnLoop() {
    for (int i = 0; i < 3; ++i) {
        int never = 0;
        deferLoop(1, &never);
    }
}

const char* const kReset =
    "<newSwitchVector device=\"Star 1 CCD\" name=\"CCD_ABORT_EXPOSURE\">"
    "<oneSwitch name=\"ABORT\">On</oneSwitch></newSwitchVector>";
const char* const kDefaults =
    "<newSwitchVector device=\"Star 1 CCD\" name=\"CONNECTION\">"
    "<oneSwitch name=\"DISCONNECT\">On</oneSwitch></newSwitchVector>"
    "<newTextVector device=\"Star 1 CCD\" name=\"CAMERA_BUS\">"
    "<oneText name=\"BACKEND\">sim:quick</oneText></newTextVector>"
    "<newSwitchVector device=\"Star 1 CCD\" name=\"UPLOAD_MODE\">"
    "<oneSwitch name=\"UPLOAD_CLIENT\">On</oneSwitch></newSwitchVector>"
    "<newTextVector device=\"Star 1 CCD\" name=\"UPLOAD_SETTINGS\">"
    "<oneText name=\"UPLOAD_DIR\">/tmp</oneText>"
    "<oneText name=\"UPLOAD_PREFIX\">IMAGE_XXX</oneText></newTextVector>"
    "<newSwitchVector device=\"Star 1 CCD\" name=\"CCD_FRAME_TYPE\">"
    "<oneSwitch name=\"FRAME_LIGHT\">On</oneSwitch></newSwitchVector>"
    "<newTextVector device=\"Star 1 CCD\" name=\"FITS_HEADER\">"
    "<oneText name=\"FITS_OBSERVER\"></oneText>"
    "<oneText name=\"FITS_OBJECT\"></oneText></newTextVector>"
    "<newNumberVector device=\"Star 1 CCD\" name=\"CCD_FRAME\">"
    "<oneNumber name=\"X\">0</oneNumber><oneNumber name=\"Y\">0</oneNumber>"
    "<oneNumber name=\"WIDTH\">384</oneNumber><oneNumber name=\"HEIGHT\">576</oneNumber>"
    "</newNumberVector>"
    "<newNumberVector device=\"Star 1 CCD\" name=\"CCD_BINNING\">"
    "<oneNumber name=\"HOR_BIN\">1</oneNumber><oneNumber name=\"VER_BIN\">1</oneNumber>"
    "</newNumberVector>";

indi::StarCcd* ccd = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The driver keeps its configuration in the home folder.
    setenv("HOME", qPrintable(fuzzing::scratchFolder()), 1);
    unsetenv("TESSALY_COMMAND_LOG");
    const int null = open("/dev/null", O_WRONLY);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) std::abort();
    close(null);
    // Lives as long as the process, as libindi's devices do.
    ccd = new indi::StarCcd();
    ccd->ISGetProperties(nullptr);
    LilXML* parser = newLilXML();
    Dispatch(parser, kDefaults);
    delLilXML(parser);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (bytes.contains("rologix") || bytes.contains("ROLOGIX") || bytes.contains("gpib") ||
        bytes.contains("GPIB") || bytes.contains("&#"))
        return -1;

    LilXML* parser = newLilXML();
    Dispatch(parser, bytes);
    delLilXML(parser);

    // Whatever was asked is dropped, and the next input meets the driver as a new client does.
    parser = newLilXML();
    Dispatch(parser, kReset);
    TurnLoop();
    Dispatch(parser, kDefaults);
    delLilXML(parser);
    fuzzing::check(!ccd->isConnected());
    return 0;
}
