#pragma once

#include "capture/Capture.h"
#include "core/Error.h"
#include "core/ProgramState.h"
#include "files/ImageStore.h"
#include "ui/BoxCopies.h"
#include "ui/SaveView.h"

namespace ui {

// The Save button's work and an automated task's save step: the camera's readout joined to the
// store, with the progress the operator follows in the main window and the saving window. The
// camera knows no file and the store no bus; only here do they meet.
class ImageSave {
public:
    ImageSave(capture::Capture& capture, const core::ProgramState& state, const BoxCopies& boxes,
              files::ImageStore& store, SaveView& view)
        : m_capture(capture), m_state(state), m_boxes(boxes), m_store(store), m_view(view) {}

    // Reads the image out of the camera and writes it as the next free FITS file; returns when
    // the file is on the disk or the save has failed (told to the operator, returned). Refuses
    // while another save runs; fails before reading the camera when the frame has nowhere to go.
    core::Outcome SaveImage();

private:
    void ShowSaveStatus(const QString& text);

    capture::Capture& m_capture;
    const core::ProgramState& m_state;
    const BoxCopies& m_boxes;
    files::ImageStore& m_store;
    SaveView& m_view;
};

}  // namespace ui
