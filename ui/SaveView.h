#pragma once

#include <QString>

namespace ui {

// What the Save button's work shows while it runs: the operation controls greyed, the status
// line, the saving window with its progress, and the file's length so far in the two program
// text boxes.
class SaveView {
public:
    virtual ~SaveView() = default;

    virtual void setStatus(const QString& text) = 0;  // txtStatus
    virtual void NoShowEnable() = 0;                  // greys the operation controls
    virtual void ShowEnable() = 0;                    // restores them
    virtual void setText1(const QString& text) = 0;
    virtual void setText2(const QString& text) = 0;

    // The saving window, open for the length of one save.
    virtual void openSavingWindow() = 0;
    virtual void setSavingStatus(const QString& text) = 0;
    virtual void setSavingProgress(int percent) = 0;
    virtual void closeSavingWindow() = 0;
};

}  // namespace ui
