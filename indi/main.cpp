// indi_tessaly_ccd: libindi's driver main runs the loop and dispatches to this one device.
#include <dlfcn.h>
#include <libindi/indiapi.h>
#include <libindi/indidevapi.h>
#include <libindi/indidriver.h>
#include <libindi/lilxml.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "indi/StarCcd.h"

static std::unique_ptr<indi::StarCcd> ccd(new indi::StarCcd());

// libindi's dispatch ends the driver on a getProperties without a version, or with one above its
// own, and any client can send one through indiserver: the driver would be restarted, and an
// exposure running then lost. Defined here, this dispatch is the one libindi's loop calls (the
// library's calls to it go through the dynamic linker); such a request is answered as libindi
// answers a good one, with the device's properties, and everything else goes on to libindi's.
extern "C" int dispatch(XMLEle* root, char msg[]) {
    using Dispatch = int (*)(XMLEle*, char[]);
    static const auto next = reinterpret_cast<Dispatch>(dlsym(RTLD_NEXT, "dispatch"));
    if (!std::strcmp(tagXMLEle(root), "getProperties")) {
        const char* version = findXMLAttValu(root, "version");
        char* end = nullptr;
        const double asked = std::strtod(version, &end);
        if (!*version || *end || !(asked <= INDIV)) {
            const char* device = findXMLAttValu(root, "device");
            ISGetProperties(*device ? device : nullptr);
            return 0;
        }
    }
    return next ? next(root, msg) : -1;
}
