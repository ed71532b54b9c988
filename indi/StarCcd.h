#pragma once

#include <libindi/indiccd.h>

#include <QCoreApplication>
#include <QDateTime>
#include <memory>

#include "capture/CameraLink.h"
#include "core/Frame.h"
#include "indi/IndiClock.h"
#include "indi/LocalUpload.h"

namespace indi {

// The Star 1 camera as an INDI CCD ("Star 1 CCD"). Connecting runs the program's start-up
// queries on the chosen bus (CAMERA_BUS, the --camera syntax) without its start-up exposure;
// an exposure is the capture session's take of a light, dark or bias, with its waits in
// libindi's loop, and its frame is sent as FITS and/or saved durably.
//
// An exposure starts as libindi's next work, not inside the client's request, so the request is
// answered Busy at once; its waits and its bus calls then run with the loop turning, where a
// client's abort ends them at once. The camera has no stop command: after an abort its own exposure
// runs on, and a new one is refused, with the time it may start, until then. A new exposure asked
// for while one runs is refused the same way, and the running one goes on to its image (libindi's
// base class would abort it first, and then both frames would be lost).
class StarCcd final : public INDI::CCD {
public:
    StarCcd();
    ~StarCcd() override;

    const char* getDefaultName() override { return "Star 1 CCD"; }
    bool initProperties() override;
    bool updateProperties() override;
    void ISGetProperties(const char* dev) override;
    bool ISNewText(const char* dev, const char* name, char* texts[], char* names[], int n) override;
    bool ISNewSwitch(const char* dev, const char* name, ISState* states, char* names[],
                     int n) override;
    bool ISNewNumber(const char* dev, const char* name, double values[], char* names[],
                     int n) override;

protected:
    bool Connect() override;
    bool Disconnect() override;
    bool StartExposure(float duration) override;
    bool AbortExposure() override;
    bool UpdateCCDFrame(int x, int y, int w, int h) override;
    bool UpdateCCDBin(int hor, int ver) override;
    bool saveConfigItems(FILE* fp) override;

private:
    static void RunExposure(void* self);
    static void ShowProgress(void* self);
    void Expose();
    void Finish(const core::Frame& frame);
    // The exposure asked for is running (or about to), and has not been aborted.
    bool Exposing() const;
    void FailExposure(const QString& message);
    // Sends the image to the client as CCD1.
    void SendImage(const QByteArray& fits);
    enum class Level { Info, Warning, Error };
    // Sends `text` as messages, whole: never read as a format, cut into parts where libindi
    // would drop its end (MessageText.h).
    void Tell(Level level, const QString& text);
    // The start-up replies into the temperature and gain properties. Not sent: the properties
    // are defined once connected, with these values.
    void TakeStartup(const capture::Linked& linked);
    // A chip temperature reply into CCD_TEMPERATURE's value and state, not sent.
    void TakeTemperature(const QString& reply);
    QString BusyText() const;
    // The time the camera's current exposure ends at the latest, "HH:MM:SS" in UTC.
    QString FreeAtText() const;

    IndiClock m_clock;
    capture::CameraLink m_link{m_clock};
    LocalUpload m_upload{files::SystemFileSystem()};

    IText m_busT[1]{};
    ITextVectorProperty m_busTP;
    bool m_busDefined = false;
    INumber m_gainN[1];
    INumberVectorProperty m_gainNP;

    // The exposure asked for: pending from the request until its take starts; aborted before
    // then, it never reaches the camera.
    bool m_pending = false;
    bool m_pendingAborted = false;
    INDI::CCDChip::CCD_FRAME m_kind = INDI::CCDChip::LIGHT_FRAME;
    double m_seconds = 0;
    int m_progressTimer = -1;
};

}  // namespace indi
