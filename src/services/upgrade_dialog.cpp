#include "services/upgrade_dialog.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "services/service_texts.h"

UpgradeDialog::UpgradeDialog(const QString& latestVersion, bool canUpdate, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("upgradeDialog"));
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowTitle(ServiceTexts::newVersionAvailable(latestVersion));

    auto* title = new QLabel(ServiceTexts::newVersionAvailable(latestVersion), this);
    title->setObjectName(QStringLiteral("upgradeTitle"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    auto* content = new QLabel(ServiceTexts::forceUpdateMessage(latestVersion), this);
    content->setObjectName(QStringLiteral("upgradeContent"));
    content->setWordWrap(true);

    auto* exit = new QPushButton(ServiceTexts::exitLabel(), this);
    exit->setObjectName(QStringLiteral("upgradeExit"));
    exit->setFlat(true);
    connect(exit, &QPushButton::clicked, this, &UpgradeDialog::exitRequested);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    buttons->addWidget(exit);
    if (canUpdate) {
        auto* update = new QPushButton(ServiceTexts::updateNow(), this);
        update->setObjectName(QStringLiteral("upgradeUpdateNow"));
        update->setDefault(true);
        connect(update, &QPushButton::clicked, this, &UpgradeDialog::updateRequested);
        buttons->addWidget(update);
    }

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(title);
    layout->addWidget(content);
    layout->addLayout(buttons);
}

void UpgradeDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}
