#pragma once

#include <QList>
#include <functional>

#include "core/Messages.h"

// Records every modal box and returns at once, so no test hangs on one. `onShow` runs while
// the "box" is up, for tests that act during it. A question is recorded with the others and
// answered with `answer`; `asked` keeps its buttons and `defaults` its default answer.
class RecordingMessages : public core::MessageSink {
public:
    void Show(const core::Message& message) override {
        shown.append(message);
        if (onShow) onShow(message);
    }
    core::Answer Ask(const core::Message& message, const QString& first, const QString& second,
                     core::Answer defaultAnswer = core::Answer::First) override {
        asked.append({first, second});
        defaults.append(defaultAnswer);
        Show(message);
        return answer;
    }
    QStringList texts() const {
        QStringList result;
        for (const auto& m : shown) result << m.text;
        return result;
    }
    QList<core::Message> shown;
    std::function<void(const core::Message&)> onShow;
    core::Answer answer = core::Answer::First;
    QList<QStringList> asked;
    QList<core::Answer> defaults;
};
