#pragma once

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include "chat_window.h"
#include "fake_platform.h"
#include "pages/shell/shell_services.h"
#include "platform/file_picker.h"
#include "ui/overlay.h"

// The chat window with warnings recorded, a fake picker, and a folder of real pictures to pick.
class AttachmentFixture : public ChatWindowFixture {
public:
    AttachmentFixture() {
        ShellServices::current().showWarning = [this](QWidget*, const QString& t) { warnings.append(t); };
        auto fake = std::make_unique<FakeFilePicker>();
        picker = fake.get();
        FilePicker::setInstance(std::move(fake));
    }

    // A picture file of `size` in the folder, in a distinct colour per index.
    QString picture(int index, QSize size = {64, 48}, const char* format = "PNG") {
        QImage image(size, QImage::Format_RGB32);
        image.fill(QColor::fromHsv((index * 37) % 360, 200, 200));
        const QString path =
            folder.filePath(QStringLiteral("pic%1.%2").arg(index).arg(QString::fromLatin1(format).toLower()));
        image.save(path, format);
        return path;
    }
    // The widget named `name` in an open dialog or sheet, or nullptr. A closed one is hidden at once
    // and deleted later, so only what is visible counts.
    QWidget* shown(const QString& name) const {
        for (QWidget* entry : Overlay::of(const_cast<QWidget*>(&window))->entries()) {
            if (auto* w = entry->findChild<QWidget*>(name); w && w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }

    QTemporaryDir folder;
    FakeFilePicker* picker = nullptr;
    QStringList warnings;
};
