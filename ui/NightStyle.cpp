#include "ui/NightStyle.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>

namespace ui {

QFont NightFont(double points, bool bold) {
    static const QString family = [] {
        const QStringList families = QFontDatabase::families();
        for (const char* candidate : {"MS Sans Serif", "Liberation Sans", "Arimo", "DejaVu Sans"})
            if (families.contains(QLatin1String(candidate))) return QString::fromLatin1(candidate);
        return QStringLiteral("Sans Serif");
    }();
    QFont font(family);
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

void MakeNight(QWidget* window) {
    QPalette p = window->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, kNightRed);
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

QPalette NightPalette() {
    QPalette p;
    const QColor black(0, 0, 0);
    const QColor dimRed(96, 0, 0);
    const QList<std::pair<QPalette::ColorRole, QColor>> roles{
        {QPalette::Window, black},
        {QPalette::WindowText, kNightRed},
        {QPalette::Base, black},
        {QPalette::AlternateBase, QColor(24, 0, 0)},
        {QPalette::Text, kNightRed},
        {QPalette::PlaceholderText, dimRed},
        {QPalette::Button, QColor(48, 0, 0)},
        {QPalette::ButtonText, kNightRed},
        {QPalette::BrightText, kNightRed},
        {QPalette::Light, QColor(88, 0, 0)},
        {QPalette::Midlight, QColor(64, 0, 0)},
        {QPalette::Mid, QColor(32, 0, 0)},
        {QPalette::Dark, QColor(16, 0, 0)},
        {QPalette::Shadow, black},
        {QPalette::Highlight, QColor(192, 0, 0)},
        {QPalette::HighlightedText, black},
        {QPalette::Link, kNightRed},
        {QPalette::LinkVisited, QColor(160, 0, 0)},
        {QPalette::ToolTipBase, black},
        {QPalette::ToolTipText, kNightRed},
    };
    for (const auto& [role, colour] : roles) p.setColor(role, colour);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, dimRed);
    return p;
}

QPixmap InRed(const QPixmap& pixmap) {
    QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgba(qGray(line[x]), 0, 0, qAlpha(line[x]));
    }
    QPixmap red = QPixmap::fromImage(image);
    red.setDevicePixelRatio(pixmap.devicePixelRatio());
    return red;
}

namespace {

// The application's style with the message-box icons redrawn in red. A message box asks its
// own style for its icon, so only the boxes given this style change.
class RedIconStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        const QIcon standard = QProxyStyle::standardIcon(icon, option, widget);
        switch (icon) {
            case SP_MessageBoxInformation:
            case SP_MessageBoxWarning:
            case SP_MessageBoxCritical:
            case SP_MessageBoxQuestion: {
                QIcon red;
                for (const QSize& size : standard.availableSizes())
                    red.addPixmap(InRed(standard.pixmap(size)));
                if (red.isNull()) red.addPixmap(InRed(standard.pixmap(64)));
                return red;
            }
            default:
                return standard;
        }
    }
};

// One instance for the application, made when first needed and deleted with it.
QStyle* BoxStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new RedIconStyle(QStyleFactory::create(QApplication::style()->name()));
        style->setParent(qApp);
    }
    return style;
}

void Place(QWidget* w, const QString& name, double points, bool bold, Rect r) {
    w->setObjectName(name);
    w->setFont(NightFont(points, bold));
    w->setGeometry(r.x, r.y, r.w, r.h);
}

void GrowToFit(QWidget* w) {
    const QSize hint = w->sizeHint();
    if (hint.width() > w->width()) w->resize(hint.width(), w->height());
    if (hint.height() > w->height()) w->resize(w->width(), hint.height());
}

void GreyBox(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, kBoxGrey);
    p.setColor(QPalette::Button, kBoxGrey);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::ButtonText, Qt::black);
    w->setPalette(p);
}

}  // namespace

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, double points,
                 bool bold, Rect r, bool wrap) {
    auto* label = new QLabel(text, parent);
    Place(label, name, points, bold, r);
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, kNightRed);
    label->setPalette(p);
    label->setAutoFillBackground(false);
    label->setWordWrap(wrap);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    if (!wrap) label->adjustSize();
    return label;
}

void SetLabelText(QLabel* label, const QString& text) {
    label->setText(text);
    if (!label->wordWrap()) label->adjustSize();
}

QPushButton* AddButton(QWidget* parent, const QString& name, const QString& text, double points,
                       bool bold, Rect r) {
    auto* button = new QPushButton(text, parent);
    Place(button, name, points, bold, r);
    button->setPalette(QApplication::palette());
    GrowToFit(button);
    return button;
}

QCheckBox* AddCheckBox(QWidget* parent, const QString& name, const QString& text, double points,
                       bool bold, Rect r) {
    auto* box = new QCheckBox(text, parent);
    Place(box, name, points, bold, r);
    QPalette p = box->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, kNightRed);
    // The tick box itself stays light so it shows on the black background.
    p.setColor(QPalette::Base, QColor(192, 192, 192));
    p.setColor(QPalette::Text, Qt::black);
    box->setPalette(p);
    GrowToFit(box);
    return box;
}

QLineEdit* AddTextBox(QWidget* parent, const QString& name, const QString& text, double points,
                      bool bold, Rect r) {
    auto* edit = new QLineEdit(text, parent);
    Place(edit, name, points, bold, r);
    GreyBox(edit);
    return edit;
}

QComboBox* AddComboBox(QWidget* parent, const QString& name, double points, bool bold, Rect r) {
    auto* combo = new QComboBox(parent);
    combo->setEditable(true);
    combo->setInsertPolicy(QComboBox::NoInsert);
    // The box holds exactly the keys typed: no completion from the list ("3" must not become
    // "30"). Entries are still chosen from the list.
    combo->setCompleter(nullptr);
    Place(combo, name, points, bold, r);
    GreyBox(combo);
    return combo;
}

QGroupBox* AddFrame(QWidget* parent, const QString& name, const QString& title, double points,
                    Rect r) {
    auto* frame = new QGroupBox(title, parent);
    Place(frame, name, points, false, r);
    QPalette p = frame->palette();
    p.setColor(QPalette::Window, Qt::black);
    p.setColor(QPalette::WindowText, kNightRed);
    frame->setPalette(p);
    return frame;
}

QProgressBar* AddProgressBar(QWidget* parent, const QString& name, Rect r) {
    auto* bar = new QProgressBar(parent);
    bar->setObjectName(name);
    bar->setGeometry(r.x, r.y, r.w, r.h);
    bar->setMinimum(0);
    bar->setTextVisible(false);
    bar->setPalette(NightPalette());
    return bar;
}

void MakeNightBox(QMessageBox& box) {
    box.setPalette(NightPalette());
    box.setAutoFillBackground(true);
    box.setStyle(BoxStyle());
    box.setIcon(box.icon());  // drawn again by the box's new style
    // Desktop themes put coloured pictures on the buttons (a green tick on OK); the words say
    // it all.
    for (QAbstractButton* button : box.buttons()) button->setIcon(QIcon());
}

}  // namespace ui
