/*
 * Shows a value with a zero-width space after every full 16-character chunk, so that word wrap can
 * break it, while selections map back to the plain value. setValue keeps the value in _value and
 * shows withBreaks of it. selectedValue turns the shown selection's start and end into value
 * offsets through valueIndex. The copy keys, the context menu and each change of selection by key
 * or mouse all go through selectedValue, so both the clipboard and the desktop's selection buffer
 * get the value without breaks.
 */
#include "ui/breakable_label.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>

#include "ui/popup_menu_marks.h"

namespace {
constexpr int kBreakEvery = 16;
// A zero-width space takes no room when drawn, but word wrap may break the line there.
constexpr QChar kBreak(0x200B);

// The index in the value of a position in its shown form: one break follows each full chunk.
qsizetype valueIndex(qsizetype shownIndex) {
    // Each block of 17 shown characters holds 16 value characters and one break. Shown index 20 is
    // value index 20 - 20/17 = 19. Shown index 16 (the break) and 17 both map to 16.
    return shownIndex - shownIndex / (kBreakEvery + 1);
}
}  // namespace

BreakableLabel::BreakableLabel(StylePick pick, QWidget* parent)
    : StyledLabel(QString(), std::move(pick), parent) {
    // Word wrap is what lets the label break at the inserted spaces.
    setWordWrap(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
}

QString BreakableLabel::withBreaks(const QString& value) {
    QString out;
    // One break per full chunk is reserved, which is one too many when the length is an exact
    // multiple of 16.
    out.reserve(value.size() + value.size() / kBreakEvery);
    for (qsizetype i = 0; i < value.size(); i += kBreakEvery) {
        // No break goes before the first chunk or after the last, so a 32-character value gets
        // exactly one, between its 16th and 17th characters.
        if (i > 0) {
            out += kBreak;
        }
        out += value.mid(i, kBreakEvery);
    }
    return out;
}

void BreakableLabel::setValue(const QString& value, const QString& placeholder) {
    _value = value;
    // The placeholder is shown as written, with no breaks.
    setText(value.isEmpty() ? placeholder : withBreaks(value));
}

QString BreakableLabel::selectedValue() const {
    const QString selected = selectedText();
    const int start = selectionStart();
    if (selected.isEmpty() || start < 0) {
        return {};
    }
    // If the shown text is not the broken form of the value (the placeholder, or text set straight
    // through setText), the selection is answered as shown.
    if (_value.isEmpty() || text() != withBreaks(_value)) {
        return selected;
    }
    // A 40-character value shows breaks at 16 and 33. Selecting 10 shown characters from 10 gives
    // from 10 and to valueIndex(20) = 19, so 9 value characters with the break dropped.
    const qsizetype from = valueIndex(start);
    const qsizetype to = valueIndex(start + selected.size());
    return _value.mid(from, to - from);
}

void BreakableLabel::copySelection() const {
    const QString selected = selectedValue();
    // With an empty selection the clipboard keeps what it held.
    if (QClipboard* clipboard = QGuiApplication::clipboard(); clipboard != nullptr && !selected.isEmpty()) {
        clipboard->setText(selected);
    }
}

void BreakableLabel::keepSelectionForMiddleClick() const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Only platforms with a selection clipboard keep one for a middle click.
    if (clipboard == nullptr || !clipboard->supportsSelection() || !hasSelectedText()) {
        return;
    }
    clipboard->setText(selectedValue(), QClipboard::Selection);
}

void BreakableLabel::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        copySelection();
        event->accept();
        return;
    }
    // The base class moves the selection first, then its shown form in the desktop selection is
    // replaced with the value form.
    StyledLabel::keyPressEvent(event);
    keepSelectionForMiddleClick();
}

void BreakableLabel::mouseReleaseEvent(QMouseEvent* event) {
    // The label hands its own selection (breaks included) to the desktop first; ours replaces it.
    StyledLabel::mouseReleaseEvent(event);
    keepSelectionForMiddleClick();
}

void BreakableLabel::contextMenuEvent(QContextMenuEvent* event) {
    // The label's own menu copies the shown text; this one offers the same two entries, in the
    // toolkit's own words, and copies the value.
    auto* menu = new QMenu(this);
    PopupMenuMarks::track(menu);
    menu->setObjectName(QStringLiteral("breakableLabelMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The QWidgetTextControl context reuses the translations Qt already has for these entries.
    QAction* copy = menu->addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this,
                                    &BreakableLabel::copySelection);
    copy->setObjectName(QStringLiteral("breakableLabelCopy"));
    copy->setShortcut(QKeySequence::Copy);
    // Copy is enabled only with a selection; Select All is enabled whenever text is shown,
    // placeholder included.
    copy->setEnabled(hasSelectedText());
    QAction* all =
        menu->addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this, [this] {
            // The whole shown text is selected, breaks included; they are dropped again when it is
            // copied.
            setSelection(0, static_cast<int>(text().size()));
            keepSelectionForMiddleClick();
        });
    all->setObjectName(QStringLiteral("breakableLabelSelectAll"));
    all->setEnabled(!text().isEmpty());
    // popup does not block: the handler returns at once and the chosen action runs later.
    menu->popup(event->globalPos());
    event->accept();
}
