#pragma once

#include <QLabel>

namespace preview {

// A right-aligned label for a figure beside its name in a form; `name` is its object name.
inline QLabel* valueLabel(const char* name, QWidget* parent, int minimumWidth = 70) {
    auto* l = new QLabel(parent);
    l->setObjectName(QLatin1String(name));
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    l->setMinimumWidth(minimumWidth);
    return l;
}

}  // namespace preview
