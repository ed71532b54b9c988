#pragma once

#include <QString>

namespace files {

// What the night directory, the file-name search and the save show in the main window. Nothing
// is read back: what the store needs is in the program state.
class FilesView {
public:
    virtual ~FilesView() = default;

    virtual void setFilename(const QString& text) = 0;   // txtFilename
    virtual void setDirectory(const QString& text) = 0;  // txtDirectory
    virtual void setStatus(const QString& text) = 0;     // txtStatus
    // lblDiskSpace: the room left on the night directory's disk when it runs short; an empty
    // text hides the label.
    virtual void setDiskSpace(const QString& text) = 0;
    // lblSaveProblem: why no image can be saved while the cause lasts (SaveProblem.h); an empty
    // text hides the label.
    virtual void setSaveProblem(const QString& text) = 0;
};

}  // namespace files
