#pragma once

#include <QString>

namespace files {

// What the night directory, the file-name search and the save read from and write to the main
// window and the saving window. Text getters return exactly what the control shows or holds.
class FilesView {
public:
    virtual ~FilesView() = default;

    virtual QString objectName() const = 0;  // ObjectName, blanks kept
    virtual QString filename() const = 0;    // txtFilename
    virtual void setFilename(const QString& text) = 0;
    virtual QString directory() const = 0;  // txtDirectory
    virtual void setDirectory(const QString& text) = 0;
    virtual QString exposureTimeText() const = 0;     // ComboExpTime, as typed
    virtual void setStatus(const QString& text) = 0;  // txtStatus
    virtual void NoShowEnable() = 0;                  // greys the operation controls
    virtual void ShowEnable() = 0;                    // restores them
    virtual void setText1(const QString& text) = 0;
    virtual void setText2(const QString& text) = 0;
    // lblDiskSpace: the room left on the night directory's disk when it runs short; an empty
    // text hides the label.
    virtual void setDiskSpace(const QString& text) = 0;
    // The running task's frame count and whether it saves: how many frames are still coming.
    virtual QString numExpText() const = 0;    // NumExp
    virtual bool autoSaveChecked() const = 0;  // AutoSave

    // The saving window, open for the length of one save.
    virtual void openSavingWindow() = 0;
    virtual void setSavingStatus(const QString& text) = 0;
    virtual void setSavingProgress(int percent) = 0;
    virtual void closeSavingWindow() = 0;
};

}  // namespace files
