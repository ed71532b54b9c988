#include "ui/NightStyle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleFactory>
#include <QToolTip>

#include "ui/NightProgressBar.h"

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
    window->setPalette(NightPalette());
    window->setAutoFillBackground(true);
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

// The application's style with everything it draws in its own colours redrawn in red: the
// standard icons (the message boxes' warning and question signs, the file dialog's arrows,
// folders and files), the greyed forms of icons, and the splitter and size grips, which the
// base style draws in translucent white. A widget asks its own style, so this reaches the
// widgets given this style (the message boxes) and, as the application's style, all others.
class NightProxyStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    QIcon standardIcon(StandardPixmap icon, const QStyleOption* option,
                       const QWidget* widget) const override {
        const QIcon standard = QProxyStyle::standardIcon(icon, option, widget);
        if (standard.isNull()) return standard;
        QIcon red;
        for (const QSize& size : standard.availableSizes())
            red.addPixmap(InRed(standard.pixmap(size)));
        if (red.isNull()) {
            for (int size : {16, 32, 64}) red.addPixmap(InRed(standard.pixmap(size)));
        }
        return red;
    }
    QPixmap generatedIconPixmap(QIcon::Mode mode, const QPixmap& pixmap,
                                const QStyleOption* option) const override {
        return InRed(QProxyStyle::generatedIconPixmap(mode, pixmap, option));
    }
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        if (element != CE_Splitter && element != CE_SizeGrip && element != CE_HeaderSection) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        DrawRed(option, painter, [&](QPainter* onPixmap) {
            QProxyStyle::drawControl(element, option, onPixmap, widget);
        });
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option,
                            QPainter* painter, const QWidget* widget) const override {
        if (control != CC_ScrollBar) {
            QProxyStyle::drawComplexControl(control, option, painter, widget);
            return;
        }
        DrawRed(option, painter, [&](QPainter* onPixmap) {
            QProxyStyle::drawComplexControl(control, option, onPixmap, widget);
        });
    }

private:
    // Draws what `draw` paints into the option's rectangle with green and blue taken out, so
    // the base style's white highlights become red ones.
    template <class Draw>
    static void DrawRed(const QStyleOption* option, QPainter* painter, Draw draw) {
        const qreal ratio = painter->device()->devicePixelRatioF();
        QImage picture(option->rect.size() * ratio, QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(ratio);
        picture.fill(Qt::transparent);
        {
            QPainter onPicture(&picture);
            onPicture.translate(-option->rect.topLeft());
            draw(&onPicture);
        }
        for (int y = 0; y < picture.height(); ++y) {
            auto* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = line[x];
                line[x] = qRgba(qMax(qRed(p), qMax(qGreen(p), qBlue(p))), 0, 0, qAlpha(p));
            }
        }
        painter->drawImage(option->rect.topLeft(), picture);
    }
};

// One instance for the application, made when first needed and deleted with it.
QStyle* BoxStyle() {
    static QPointer<QStyle> style;
    if (!style) {
        style = new NightProxyStyle(QStyleFactory::create(QApplication::style()->name()));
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
    w->setPalette(look::BoxPalette());
}

}  // namespace

QLabel* AddLabel(QWidget* parent, const QString& name, const QString& text, double points,
                 bool bold, Rect r, bool wrap) {
    auto* label = new QLabel(text, parent);
    Place(label, name, points, bold, r);
    label->setPalette(NightPalette());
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
    // A dark red face with red words: a standard light button would light up the dome.
    button->setPalette(NightPalette());
    GrowToFit(button);
    return button;
}

QCheckBox* AddCheckBox(QWidget* parent, const QString& name, const QString& text, double points,
                       bool bold, Rect r) {
    auto* box = new QCheckBox(text, parent);
    Place(box, name, points, bold, r);
    box->setPalette(look::TickBoxPalette());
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
    // The drop-down list is red on black, whatever the box itself looks like.
    combo->view()->setPalette(NightPalette());
    return combo;
}

QGroupBox* AddFrame(QWidget* parent, const QString& name, const QString& title, double points,
                    Rect r) {
    auto* frame = new QGroupBox(title, parent);
    Place(frame, name, points, false, r);
    frame->setPalette(NightPalette());
    return frame;
}

QProgressBar* AddProgressBar(QWidget* parent, const QString& name, Rect r) {
    auto* bar = new NightProgressBar(parent);
    bar->setObjectName(name);
    bar->setGeometry(r.x, r.y, r.w, r.h);
    bar->setMinimum(0);
    bar->setTextVisible(false);
    QPalette p = NightPalette();
    // The part done, a little below full red: a bar that grows for seconds draws the eye.
    p.setColor(QPalette::Highlight, QColor(208, 0, 0));
    bar->setPalette(p);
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

void UseNightColours() {
    // One style everywhere, so the night palette looks the same on every desktop.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new NightProxyStyle(fusion));
    QApplication::setPalette(NightPalette());
    QToolTip::setPalette(NightPalette());
}

}  // namespace ui
