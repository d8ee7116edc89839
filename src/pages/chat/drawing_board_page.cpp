/*
 * Builds the drawing page from four parts: an app bar with undo, redo, clear and send, the canvas,
 * a row of ink swatches with a stroke-width slider and label, and a row of tool buttons. Buttons
 * forward straight to DrawingCanvas slots. The canvas's history signal and every ink or width
 * change call refresh, which syncs the undo and redo enablement, the width label and the swatch
 * painting. Send renders the canvas to PNG bytes and pops the navigator with them as the page's
 * result.
 */
#include "pages/chat/drawing_board_page.h"

#include <QBuffer>
#include <QHBoxLayout>
#include <QImageWriter>
#include <QLabel>
#include <QLoggingCategory>
#include <QPainter>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

#include "l10n/current_localizations.h"
#include "pages/chat/attachment_icons.h"
#include "theme/theme.h"
#include "ui/app_bar.h"
#include "ui/button.h"
#include "ui/focus_ring.h"
#include "ui/navigator.h"
#include "ui/styled_label.h"

Q_LOGGING_CATEGORY(lcDrawing, "corvane.drawing")

namespace {

constexpr int kMinWidth = 1;
constexpr int kMaxWidth = 15;
// The width slides continuously: the slider counts hundredths of a pixel.
constexpr int kWidthSteps = 100;
constexpr qreal kStartWidth = 3;

// The width as the label shows it: whole widths bare, others to one decimal.
QString widthText(qreal width) {
    // Example: 3.0 gives "3", 3.47 rounds to 3.5 and gives "3.5", and 15 gives "15"; precision 3
    // fits every width up to 15.0.
    return QString::number(std::round(width * 10) / 10, 'g', 3);
}
constexpr int kSwatch = 28;

// One ink of the palette: a disc with a thick primary ring when chosen, a thin grey one otherwise.
class Swatch : public QAbstractButton {
public:
    // Auto-exclusive among sibling buttons in the ink row, so exactly one swatch stays checked.
    Swatch(int index, QWidget* parent) : QAbstractButton(parent), _index(index) {
        setFixedSize(kSwatch, kSwatch);
        setCheckable(true);
        setAutoExclusive(true);
        setCursor(Qt::PointingHandCursor);
        FocusRing::track(this);
    }
    // Read from the theme on each call, so a theme change recolours the swatch. An index past the
    // palette gives an invalid QColor.
    QColor ink() const { return Theme::of(this).drawing.inks.value(_index); }

protected:
    void paintEvent(QPaintEvent*) override {
        const ThemeTokens& t = Theme::of(this);
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Inset by the pen width so the thicker ring of a checked swatch stays inside the 28-pixel
        // square.
        const qreal border = isChecked() ? 2.5 : 1;
        p.setPen(QPen(isChecked() ? t.primary : t.outline, border));
        p.setBrush(ink());
        p.drawEllipse(QRectF(rect()).adjusted(border, border, -border, -border));
        FocusRing::paint(p, this, width() / 2.0);
    }

private:
    int _index;
};

}  // namespace

DrawingBoardPage::DrawingBoardPage(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("drawingBoardPage"));
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new AppBar(l10n().drawing(), this);
    column->addWidget(bar);
    _undo = new AttachIconButton(AttachIcon::Undo, 40, 22, bar);
    _undo->setObjectName(QStringLiteral("drawingUndo"));
    _redo = new AttachIconButton(AttachIcon::Redo, 40, 22, bar);
    _redo->setObjectName(QStringLiteral("drawingRedo"));
    _clear = new AttachIconButton(AttachIcon::Clear, 40, 22, bar);
    _clear->setObjectName(QStringLiteral("drawingClear"));
    auto* send = new Button(l10n().send(), Button::Kind::Text, bar);
    send->setObjectName(QStringLiteral("drawingSend"));
    _sendButton = send;
    bar->addAction(_undo);
    bar->addAction(_redo);
    bar->addAction(_clear);
    bar->addAction(send);

    _canvas = new DrawingCanvas(this);
    column->addWidget(_canvas, 1);
    connect(_undo, &QAbstractButton::clicked, _canvas, &DrawingCanvas::undo);
    connect(_redo, &QAbstractButton::clicked, _canvas, &DrawingCanvas::redo);
    connect(_clear, &QAbstractButton::clicked, _canvas, &DrawingCanvas::clear);
    // Undo, redo and clear change the history, and this keeps the bar's buttons enabled to match.
    connect(_canvas, &DrawingCanvas::historyChanged, this, [this] { refresh(); });
    connect(send, &QAbstractButton::clicked, this, [this] { _send(); });

    auto* inks = new QWidget(this);
    inks->setObjectName(QStringLiteral("drawingInks"));
    auto* inkRow = new QHBoxLayout(inks);
    inkRow->setContentsMargins(12, 8, 12, 8);
    inkRow->setSpacing(8);
    // One swatch per theme ink; the first is checked here and its colour is given to the canvas at
    // the end of the constructor.
    const int inkCount = int(Theme::of(this).drawing.inks.size());
    for (int i = 0; i < inkCount; ++i) {
        auto* swatch = new Swatch(i, inks);
        swatch->setObjectName(QStringLiteral("ink%1").arg(i));
        swatch->setChecked(i == 0);
        inkRow->addWidget(swatch);
        _swatches.append(swatch);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] {
            _canvas->setColor(swatch->ink());
            refresh();
        });
    }
    _slider = new QSlider(Qt::Horizontal, inks);
    // Tab reaches it; a drag leaves the keyboard where it was.
    _slider->setFocusPolicy(Qt::TabFocus);
    FocusRing::trackOver(_slider);
    _slider->setObjectName(QStringLiteral("drawingWidth"));
    // Example: the range is 100 to 1500 (1 to 15 px). Arrow keys move 10 (0.1 px), page keys move
    // 100 (1 px), and the start value is 300 (3 px).
    _slider->setRange(kMinWidth * kWidthSteps, kMaxWidth * kWidthSteps);
    _slider->setSingleStep(kWidthSteps / 10);
    _slider->setPageStep(kWidthSteps);
    _slider->setValue(static_cast<int>(kStartWidth * kWidthSteps));
    inkRow->addWidget(_slider, 1);
    _widthLabel = new StyledLabel(
        QString(), [](const ThemeTokens& t) { return t.labelLarge; }, inks);
    _widthLabel->setObjectName(QStringLiteral("drawingWidthValue"));
    _widthLabel->setMinimumWidth(24);
    inkRow->addWidget(_widthLabel);
    connect(_slider, &QSlider::valueChanged, this, [this](int value) {
        // Example: value 347 sets a 3.47 px stroke, and the label shows "3.5".
        _canvas->setStrokeWidth(static_cast<qreal>(value) / kWidthSteps);
        refresh();
    });
    column->addWidget(inks);

    auto* tools = new QWidget(this);
    tools->setObjectName(QStringLiteral("drawingTools"));
    auto* toolRow = new QHBoxLayout(tools);
    toolRow->setContentsMargins(12, 4, 12, 12);
    toolRow->setSpacing(8);
    toolRow->addStretch(1);
    // List order fixes the object names drawingTool0 to drawingTool5, and the Pen button at index
    // 0 starts checked.
    const QList<QPair<DrawingCanvas::Tool, AttachIcon>> toolIcons = {
        {DrawingCanvas::Tool::Pen, AttachIcon::Pen},
        {DrawingCanvas::Tool::Brush, AttachIcon::Brush},
        {DrawingCanvas::Tool::Eraser, AttachIcon::Eraser},
        {DrawingCanvas::Tool::Rectangle, AttachIcon::Rectangle},
        {DrawingCanvas::Tool::Circle, AttachIcon::Circle},
        {DrawingCanvas::Tool::Line, AttachIcon::Line},
    };
    for (int i = 0; i < toolIcons.size(); ++i) {
        auto* button = new AttachIconButton(toolIcons[i].second, 40, 22, tools);
        button->setObjectName(QStringLiteral("drawingTool%1").arg(i));
        button->setCheckable(true);
        // Exclusive among the buttons of the tool row only, separately from the swatches.
        button->setAutoExclusive(true);
        button->setChecked(i == 0);
        toolRow->addWidget(button);
        _tools.append(button);
        const DrawingCanvas::Tool tool = toolIcons[i].first;
        connect(button, &QAbstractButton::clicked, this, [this, tool] { _canvas->setTool(tool); });
    }
    toolRow->addStretch(1);
    column->addWidget(tools);

    // Set directly because setValue ran before the valueChanged connection, so that slot never
    // pushed the start width to the canvas.
    _canvas->setColor(Theme::of(this).drawing.inks.value(0));
    _canvas->setStrokeWidth(kStartWidth);
    // Fills the width label, which starts empty, and sets the initial undo and redo state.
    refresh();
}

QAbstractButton* DrawingBoardPage::undoButton() const {
    return _undo;
}

QAbstractButton* DrawingBoardPage::redoButton() const {
    return _redo;
}

QAbstractButton* DrawingBoardPage::clearButton() const {
    return _clear;
}

void DrawingBoardPage::refresh() {
    _undo->setEnabled(_canvas->canUndo());
    _redo->setEnabled(_canvas->canRedo());
    _widthLabel->setText(widthText(_canvas->strokeWidth()));
    for (QAbstractButton* swatch : std::as_const(_swatches)) {
        swatch->update();
    }
}

std::optional<QByteArray> DrawingBoardPage::_capturePng() const {
    // A hidden or zero-sized canvas has nothing to render, so the send stops here.
    if (!_canvas->isVisible() || _canvas->width() <= 0 || _canvas->height() <= 0) {
        // Printed in every build: a send that does nothing must leave a trace in a report.
        qCWarning(lcDrawing).noquote() << QStringLiteral("drawing board: not shown, no picture to take");
        return std::nullopt;
    }
    const QImage image = _canvas->renderOnPaper(kExportRatio);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "png");
    // A null render or a failed PNG write is logged with the writer's error and yields no bytes.
    if (image.isNull() || !writer.write(image)) {
        qCWarning(lcDrawing).noquote()
            << QStringLiteral("drawing board: taking the picture failed: ") + writer.errorString();
        return std::nullopt;
    }
    return png;
}

void DrawingBoardPage::_send() {
    const std::optional<QByteArray> png = _capturePng();
    // No bytes or empty bytes leave the page open with nothing sent.
    if (!png || png->isEmpty()) {
        return;
    }
    // Without a navigator above this page, nothing happens.
    if (Navigator* navigator = Navigator::of(this)) {
        navigator->pop(QVariant(*png));
    }
}
