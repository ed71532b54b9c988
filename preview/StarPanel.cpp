#include "preview/StarPanel.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "preview/ValueLabel.h"

namespace preview {

namespace {

QString pixels(double v) {
    return v > 0 ? QString::number(v, 'f', 2) + QStringLiteral(" px") : QStringLiteral("-");
}

}  // namespace

StarPanel::StarPanel(QWidget* parent) : QWidget(parent) {
    m_stars = valueLabel("stars", this, 90);
    m_hfr = valueLabel("hfr", this, 90);
    m_fwhm = valueLabel("fwhm", this, 90);
    m_sky = valueLabel("sky", this, 90);
    m_noise = valueLabel("noise", this, 90);
    m_peak = valueLabel("peak", this, 90);
    m_saturation = new QLabel(this);
    m_saturation->setObjectName(QStringLiteral("saturation"));
    m_saturation->setWordWrap(true);
    m_saturation->hide();
    QFont bold = m_saturation->font();
    bold.setBold(true);
    m_saturation->setFont(bold);
    m_mark = new QCheckBox(QStringLiteral("Mark stars"), this);
    m_mark->setObjectName(QStringLiteral("mark stars"));
    m_mark->setAccessibleName(m_mark->text());
    connect(m_mark, &QCheckBox::toggled, this, &StarPanel::markingChanged);

    auto* title = new QLabel(QStringLiteral("Star measures"), this);
    title->setFont(bold);
    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("Stars"), m_stars);
    form->addRow(QStringLiteral("HFR"), m_hfr);
    form->addRow(QStringLiteral("FWHM"), m_fwhm);
    form->addRow(QStringLiteral("Sky"), m_sky);
    form->addRow(QStringLiteral("Sky noise"), m_noise);
    form->addRow(QStringLiteral("Peak"), m_peak);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(title);
    layout->addLayout(form);
    layout->addWidget(m_saturation);
    layout->addWidget(m_mark);
    layout->addStretch();
}

bool StarPanel::marking() const {
    return m_mark->isChecked();
}

void StarPanel::setMeasures(const analysis::StarMeasures& m) {
    m_stars->setText(m.stars.empty() ? QStringLiteral("No stars found")
                                     : QString::number(m.stars.size()));
    m_hfr->setText(pixels(m.hfr));
    m_fwhm->setText(pixels(m.fwhm));
    m_sky->setText(QString::number(m.sky, 'f', 1));
    m_noise->setText(QString::number(m.noise, 'f', 1));
    if (m.stars.empty()) {
        m_peak->setText(QStringLiteral("-"));
    } else {
        m_peak->setText(
            QStringLiteral("%1 of %2")
                .arg(QString::number(m.peak, 'f', 0), QString::number(m.limit, 'f', 0)));
    }
    switch (m.saturation()) {
        case analysis::StarMeasures::Saturation::Saturated:
            m_saturation->setText(
                QStringLiteral("Saturated: the brightest star reaches the limit"));
            break;
        case analysis::StarMeasures::Saturation::Near:
            m_saturation->setText(
                QStringLiteral("Near saturation: the brightest star is above "
                               "90 % of the limit"));
            break;
        case analysis::StarMeasures::Saturation::None:
            m_saturation->clear();
            break;
    }
    m_saturation->setVisible(!m_saturation->text().isEmpty());
}

void StarPanel::clear() {
    for (QLabel* l : {m_stars, m_hfr, m_fwhm, m_sky, m_noise, m_peak, m_saturation}) l->clear();
    m_saturation->hide();
}

}  // namespace preview
