#include "ui/ImageSave.h"

namespace ui {

void ImageSave::ShowSaveStatus(const QString& text) {
    m_view.setStatus(text);
    m_view.setSavingStatus(text);
}

core::Outcome ImageSave::SaveImage() {
    if (const core::Outcome refused = m_store.BeginSave()) return refused;

    m_view.NoShowEnable();
    m_view.openSavingWindow();
    ShowSaveStatus(QStringLiteral("Status: Writing File..."));
    m_view.setSavingProgress(25);

    // The frame carries the last exposure's facts and the exposure time box as it reads now.
    std::optional<capture::FrameRead> read = m_capture.ReadFrame(
        {.date = m_state.ExposureStartDate,
         .time = m_state.ExposureStart,
         .temperatureReply = m_state.ChipTemperature,
         .exposureTimeText = m_boxes.ExposureTimeText},
        {
            .commandSent = [this] { m_view.setStatus(QStringLiteral("Status: Writing File....")); },
            .imageRead =
                [this] {
                    m_view.setStatus(QStringLiteral("Status: Writing File....."));
                    m_view.setSavingProgress(50);
                },
        });
    if (!read) {
        // Closed before the read: no frame came, so there is nothing to write. A frame that was
        // read goes to the disk even when the program closes while it is being named.
        m_store.AbandonSave();
        return core::Error{QStringLiteral("The program closed before the image was read.")};
    }
    ShowSaveStatus(QStringLiteral("Status: Converting to Fits..."));
    m_capture.ShowBusStatus();

    const core::Outcome outcome =
        m_store.SaveFrame(std::move(read->frame), [this](files::WriteStage stage, qint64 length) {
            // The file's length so far, in the two program text boxes.
            const QString text = QString::number(length);
            switch (stage) {
                case files::WriteStage::Header:
                    m_view.setSavingProgress(75);
                    m_view.setText1(text);
                    m_view.setText2(text);
                    break;
                case files::WriteStage::Image:
                    m_view.setSavingProgress(100);
                    m_view.setText2(text);
                    break;
                case files::WriteStage::Fill:
                    m_view.setText2(text);
                    break;
            }
        });
    m_view.closeSavingWindow();
    m_view.ShowEnable();
    return outcome;
}

}  // namespace ui
