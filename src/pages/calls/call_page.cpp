/*
 * Runs the full-window call screen: the peer's avatar, name, status and encryption note, two video
 * views, and a row of round buttons that changes with the call's state. The constructor builds the
 * layout, marks the call page as open in the call service and listens to it; for a new outgoing
 * call it also places the call in a detached coroutine. refresh derives every visible part from
 * the service's state. onServiceChanged starts the duration ticker once the call is connected,
 * closes the page when the call goes idle and otherwise refreshes. close can show an error on the
 * window, then deletes the page on the next turn of the event loop. The destructor unregisters the
 * page and tells listeners to look again.
 */
#include "pages/calls/call_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "common/global_event.h"
#include "l10n/current_localizations.h"
#include "libso/core_api_storage.h"
#include "pages/calls/animated_press_button.h"
#include "pages/calls/call_glyphs.h"
#include "pages/calls/call_page_state.h"
#include "pages/calls/call_video_view.h"
#include "pages/shell/page_support.h"
#include "pages/shell/shell_services.h"
#include "services/calls/call_service.h"
#include "services/calls/call_video_renderer.h"
#include "services/detached.h"
#include "theme/theme.h"
#include "ui/focus_ring.h"
#include "ui/navigator.h"
#include "ui/ui_text.h"
#include "widgets/general_avatar.h"

using calls::CallState;

namespace {

// A small button without a disc: the collapse chevron at the top left.
class CollapseButton : public QWidget {
public:
    explicit CollapseButton(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("callCollapse"));
        setFixedSize(44, 44);
        setCursor(Qt::PointingHandCursor);
        FocusRing::tapTarget(
            this,
            [this] {
                if (onTap) {
                    // The callback is called through a copy, so the action may delete this button.
                    auto tap = onTap;
                    tap();
                }
            },
            22);
    }
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        QColor c = Theme::of(this).call.onCall;
        c.setAlphaF(0.7);
        // A 28-pixel glyph 8 pixels in from each edge sits centred in the 44-pixel button.
        paintCallGlyph(p, CallGlyph::ChevronDown, QRectF(8, 8, 28, 28), c);
    }
    void mouseReleaseEvent(QMouseEvent*) override {
        if (onTap) {
            auto tap = onTap;
            tap();
        }
    }
};

// Makes a centred label in the call text colour at the given pixel size, weight and opacity; the
// colour is read from the parent's theme, so a parent must be given.
QLabel* label(int size, int weight, qreal opacity, QWidget* parent) {
    auto* l = new QLabel(parent);
    QFont f = l->font();
    f.setPixelSize(size);
    f.setWeight(static_cast<QFont::Weight>(weight));
    l->setFont(f);
    QPalette pal = l->palette();
    QColor c = Theme::of(parent).call.onCall;
    c.setAlphaF(opacity);
    pal.setColor(QPalette::WindowText, c);
    l->setPalette(pal);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

}  // namespace

CallPage::CallPage(QString peerId, QString peerName, bool isVideo, bool isIncoming, bool isResume,
                   QWidget* parent)
    : QWidget(parent),
      _peerId(std::move(peerId)),
      _peerName(std::move(peerName)),
      _isVideo(isVideo),
      _isIncoming(isIncoming),
      _isResume(isResume),
      _service(&CallService::instance()) {
    setObjectName(QStringLiteral("callPage"));
    // The screen takes the keyboard when it opens, so the back keys reach the navigator it lies on:
    // opened from a chat in the right panel, the keys would otherwise stay wherever the chat's sheet
    // left them, outside that panel.
    setFocusPolicy(Qt::StrongFocus);
    // The active call bar stays hidden while this is set; the destructor clears it.
    _service->setCallPageOpen(true);

    _remote = new CallVideoView(_service->remoteRenderer(), false, 0, this);
    _remote->setObjectName(QStringLiteral("callRemoteVideo"));
    // The remote view is sized to the whole page and the local one is a fixed 120 by 160 inset;
    // resizeEvent places both.
    _local = new CallVideoView(_service->localRenderer(), true, 12, this);
    _local->setObjectName(QStringLiteral("callLocalVideo"));
    _local->setFixedSize(120, 160);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 48);
    auto* top = new QHBoxLayout();
    auto* collapse = new CollapseButton(this);
    // Collapsing keeps the call going without the screen: the service is told first, then the page
    // closes itself.
    collapse->onTap = [this] {
        if (_service) {
            _service->minimizeIncomingCall();
        }
        close();
    };
    _collapse = collapse;
    top->addWidget(collapse);
    top->addStretch(1);
    column->addLayout(top);
    column->addStretch(1);

    _identity = new QWidget(this);
    auto* identity = new QVBoxLayout(_identity);
    // The first avatar, with no address, goes in at index 0, so later avatars can take its index
    // and stay above the name.
    showAvatar(QString());
    identity->addSpacing(16);
    _name = label(22, 600, 1.0, _identity);
    _name->setObjectName(QStringLiteral("callPeerName"));
    _name->setWordWrap(true);
    // At most two lines of the name show: a long name wraps once and the rest is cut off.
    _name->setMaximumHeight(_name->fontMetrics().lineSpacing() * 2 + 2);
    _name->setText(_peerName);
    identity->addWidget(_name);
    _status = label(16, 400, 0.7, _identity);
    _status->setObjectName(QStringLiteral("callStatus"));
    identity->addWidget(_status);
    identity->addSpacing(8);
    auto* e2eRow = new QHBoxLayout();
    e2eRow->setSpacing(4);
    auto* lock = new QLabel(_identity);
    // The lock is painted once into a 12-pixel pixmap at the screen's pixel ratio, so it stays
    // sharp on dense screens.
    QPixmap lockPixmap(QSize(12, 12) * devicePixelRatioF());
    lockPixmap.setDevicePixelRatio(devicePixelRatioF());
    lockPixmap.fill(Qt::transparent);
    {
        QPainter p(&lockPixmap);
        paintCallGlyph(p, CallGlyph::Lock, QRectF(0, 0, 12, 12), Theme::of(this).call.accept);
    }
    lock->setPixmap(lockPixmap);
    auto* e2e = label(12, 400, 0.5, _identity);
    e2e->setText(l10n().callE2eEncrypted());
    e2eRow->addStretch(1);
    e2eRow->addWidget(lock);
    e2eRow->addWidget(e2e);
    e2eRow->addStretch(1);
    identity->addLayout(e2eRow);
    column->addWidget(_identity, 0, Qt::AlignHCenter);
    column->addStretch(1);

    _buttonRow = new QWidget(this);
    _buttons = new QHBoxLayout(_buttonRow);
    _buttons->setContentsMargins(16, 0, 16, 0);
    column->addWidget(_buttonRow);

    _acceptPulse = new QVariantAnimation(this);
    _acceptPulse->setStartValue(1.0);
    _acceptPulse->setEndValue(1.2);
    _acceptPulse->setDuration(1000);
    _acceptPulse->setEasingCurve(QEasingCurve::InOutCubic);
    // When a pass ends, the handler reverses the direction and starts again, so the pulse goes
    // from 1.0 to 1.2 and back, one second each way, until it is stopped.
    connect(_acceptPulse, &QVariantAnimation::finished, this, [this] {
        // A stop at the very end also reports finished: with the accept button gone it stays stopped.
        if (!_accept) {
            return;
        }
        _acceptPulse->setDirection(_acceptPulse->direction() == QAbstractAnimation::Forward
                                       ? QAbstractAnimation::Backward
                                       : QAbstractAnimation::Forward);
        _acceptPulse->start();
    });
    connect(_acceptPulse, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        if (_accept) {
            _accept->setPulse(v.toReal());
        }
    });

    QPointer<CallPage> self(this);
    // A guarded pointer keeps a notification that arrives after the page is gone from reaching it.
    _listener = _service->addListener([self] {
        if (self) {
            self->onServiceChanged();
        }
    });
    _ticker.setInterval(1000);
    connect(&_ticker, &QTimer::timeout, this, [this] {
        ++_elapsedSeconds;
        refresh();
    });
    // A resumed connected call takes its elapsed time from the service, so the count carries on
    // instead of starting at zero.
    if (_isResume && _service->state() == CallState::connected) {
        _elapsedSeconds = _service->connectedSeconds().value_or(0);
        startTicker();
    }
    // A call that cannot begin says why; the end of the call that follows closes the screen.
    connect(_service, &CallService::callFailed, this, [this](const QString& reason, const QString& detail) {
        close(CallPageState::failureText(reason, detail));
    });
    connect(_service, &CallService::fellBackToVoice, this,
            [this] { ShellServices::current().showInfo(window(), l10n().callNoCamera()); });
    // Only a new outgoing call is placed from here; incoming and resumed screens attach to the
    // call that already exists.
    if (!_isIncoming && !_isResume) {
        connect(_service, &CallService::callRefused, this, [this](const QString& reason) {
            close(reason == QLatin1String("not_friend") ? l10n().msgCallNotFriend() : QString());
        });
        // The coroutine takes guarded pointers and copies of the strings, since the page may be
        // gone by the time startCall answers.
        auto place = [](QPointer<CallPage> page, QPointer<CallService> service, QString peer,
                        QString media) -> QCoro::Task<> {
            const auto result = co_await service->startCall(peer, media);
            if (!page || !result || *result == QLatin1String("error")) {
                co_return;  // an error was told as the call ended, which closed the screen
            }
            // Any other answer closes the screen, with the not-a-friend message for "not_friend"
            // and no message for anything else.
            page->close(*result == QLatin1String("not_friend") ? l10n().msgCallNotFriend() : QString());
        };
        runDetached(
            place(self, _service, _peerId, _isVideo ? QStringLiteral("video") : QStringLiteral("audio")),
            "calls: placing a call");
    }
    refresh();
    // refresh also runs on a language change, so the status text follows the new language.
    followLanguage(this, [this] { refresh(); });
    // A reload of this peer's user info fetches the picture again; reloads for other users are
    // ignored.
    _events = PageSupport::listenWhileAlive(this, [this](const GlobalEvent& event) {
        if (event.type == GlobalEventType::userReloadUserInfo && event.text() == _peerId) {
            runDetached(_refreshPeerAvatar(), "calls: the peer's picture");
        }
    });
    runDetached(_refreshPeerAvatar(), "calls: the peer's picture");
}

QCoro::Task<> CallPage::_refreshPeerAvatar() {
    // The guard is taken before the first await; after the reply arrives it tells whether the page
    // still exists.
    QPointer<CallPage> self(this);
    if (_peerId.isEmpty()) {
        co_return;
    }
    const auto reply = co_await CoreApi::StorageHttp::getUserSimpleInfo(_peerId);
    if (self && reply.ok() && reply.data) {
        showAvatar(reply.data->avatarUrl);
    }
}

void CallPage::showAvatar(const QString& address) {
    // The avatar is replaced only when its address changes. The new one goes in at the old one's
    // index, so it stays above the name, and the old one is then deleted.
    if (_avatar != nullptr && _avatar->address() == address) {
        return;
    }
    AvatarOptions options;
    options.radius = 48;
    options.fontSize = 36;
    options.viewAvatar = false;
    auto* avatar = new GeneralAvatar(address, _peerId, _peerName, options, _identity);
    auto* column = static_cast<QVBoxLayout*>(_identity->layout());
    column->insertWidget(_avatar != nullptr ? column->indexOf(_avatar) : 0, avatar, 0, Qt::AlignHCenter);
    delete _avatar;
    _avatar = avatar;
}

CallPage::~CallPage() {
    if (_service) {
        _service->removeListener(_listener);
        // This is cleared before the deferred notification, so a bar refreshing then sees no call
        // page. The timer is tied to the service, not to the page, which is already gone when it
        // fires.
        _service->setCallPageOpen(false);
        // After this frame, so the bar of a call under way can show again.
        QTimer::singleShot(0, _service.data(), [service = _service] {
            if (service) {
                service->notifyListeners();
            }
        });
    }
}

void CallPage::startTicker() {
    // Repeated connected notifications leave a running ticker alone, so the one-second steps keep
    // their rhythm.
    if (!_ticker.isActive()) {
        _ticker.start();
    }
}

void CallPage::onServiceChanged() {
    if (!_service) {
        return;
    }
    // An idle call means it has ended, which closes the screen without a message.
    if (_service->state() == CallState::idle) {
        close();
        return;
    }
    if (_service->state() == CallState::connected) {
        startTicker();
    }
    refresh();
}

void CallPage::close(const QString& error) {
    if (!error.isEmpty()) {
        // On the window, so the capsule outlives this page; also when the call's end closed it first.
        ShellServices::current().showError(window(), error);
    }
    // The error shows on every call, but the deletion is queued only once.
    if (_closing) {
        return;
    }
    _closing = true;
    // Deleting the page removes exactly its own route: a pop could take a lock screen above it. After
    // this turn, since the caller may be one of the page's own buttons.
    QTimer::singleShot(0, this, [this] { delete this; });
}

AnimatedPressButton* CallPage::button(const QString& name, int size, std::function<void()> onTap) {
    auto* b = new AnimatedPressButton(size, _buttonRow);
    b->setObjectName(name);
    b->setOnTap(std::move(onTap));
    return b;
}

void CallPage::refresh() {
    if (!_service) {
        return;
    }
    const auto& t = Theme::of(this).call;
    const CallState state = _service->state();
    // Either way while it rings: put away, the call rings on in its banner or its bar.
    _collapse->setVisible(state == CallState::incoming || state == CallState::outgoing);
    _status->setText(CallPageState::statusText(state, _elapsedSeconds));
    const bool video = _isVideo && state == CallState::connected;
    _remote->setVisible(video);
    _local->setVisible(video);
    _identity->setVisible(!video || !_service->remoteRenderer()->hasFrame());

    // The row is rebuilt only when the list of names changes, compared as comma-joined strings;
    // otherwise refresh only restyles the buttons already there.
    const QStringList names = CallPageState::buttonNames(state, _isVideo);
    if (names.join(',') != _shownButtons) {
        _shownButtons = names.join(',');
        // takeAt(0) returns null once the layout is empty; each item is deleted along with its
        // widget, and stretches have no widget.
        while (auto* item = _buttons->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        // The actions hold a guarded copy of the service rather than the page, so a tap after the
        // service is gone does nothing.
        QPointer<CallService> s = _service;
        const auto add = [&](const QString& name, int size, std::function<void()> onTap) {
            _buttons->addStretch(1);
            _buttons->addWidget(button(name, size, std::move(onTap)));
        };
        // An incoming call gets decline and accept at 64 pixels. Other states use the listed names
        // at 56 pixels, each tied to its service action, and any name not matched hangs up.
        if (state == CallState::incoming) {
            add("callDecline", 64, [s] {
                if (s) {
                    s->rejectCall();
                }
            });
            add("callAccept", 64, [s] {
                if (s) {
                    runDetached(s->acceptCall(), "calls: accepting");
                }
            });
            // The pulse below follows this pointer: it runs while the pointer is set and stops
            // while it is not.
            _accept = _buttonRow->findChild<AnimatedPressButton*>(QStringLiteral("callAccept"));
        } else {
            for (const auto& name : names) {
                add(name, 56, [s, name] {
                    if (!s) {
                        return;
                    }
                    if (name == QLatin1String("callMute")) {
                        s->toggleMute();
                    } else if (name == QLatin1String("callCamera")) {
                        s->toggleCamera();
                    } else if (name == QLatin1String("callSpeaker")) {
                        s->toggleSpeaker();
                    } else if (name == QLatin1String("callSwitchCamera")) {
                        s->switchCamera();
                    } else {
                        s->hangUp();
                    }
                });
            }
        }
        _buttons->addStretch(1);
    }
    // The pulse moves only the accept button: once it is gone (answered, or a call of our own) the
    // screen would otherwise wake sixty times a second for the whole call to move nothing.
    if (_accept && _acceptPulse->state() != QAbstractAnimation::Running) {
        _acceptPulse->start();
    } else if (!_accept) {
        _acceptPulse->stop();
    }
    // look restyles a button only if the row holds one of that name, so the calls below can cover
    // every button whatever the state shows.
    const auto look = [&](const char* name, CallGlyph glyph, QColor disc) {
        if (auto* b = _buttonRow->findChild<AnimatedPressButton*>(QLatin1String(name))) {
            b->setLook(glyph, disc, t.onCall);
        }
    };
    look("callDecline", CallGlyph::HangUp, t.decline);
    look("callAccept", CallGlyph::Phone, t.accept);
    // A muted microphone shows the slashed glyph on the decline colour; the camera works the same
    // way below.
    look("callMute", _service->isMuted() ? CallGlyph::MicOff : CallGlyph::Mic,
         _service->isMuted() ? t.decline : t.control);
    look("callCamera", _service->isCameraOff() ? CallGlyph::CameraOff : CallGlyph::Camera,
         _service->isCameraOff() ? t.decline : t.control);
    look("callSpeaker", _service->isSpeakerOn() ? CallGlyph::SpeakerLoud : CallGlyph::SpeakerLow,
         _service->isSpeakerOn() ? t.speakerOn : t.control);
    look("callSwitchCamera", CallGlyph::SwitchCamera, t.control);
    look("callHangUp", CallGlyph::HangUp, t.decline);
    if (auto* sw = _buttonRow->findChild<AnimatedPressButton*>(QStringLiteral("callSwitchCamera"))) {
        sw->setEnabled(_service->cameraCount() > 1);  // nothing to switch to with one camera
    }
}

bool CallPage::event(QEvent* event) {
    // Back requests never reach the base class. Only a page already closing accepts the request.
    if (event->type() == BackAction::Request::eventType()) {
        if (_closing) {
            event->accept();  // already on its way out
        } else if (_service && _service->state() == CallState::incoming) {
            // As the collapse button: the call keeps ringing in its banner.
            _service->minimizeIncomingCall();
        }
        // Otherwise the navigator pops this screen and the call goes on; the bar shows once it has gone.
        return true;
    }
    return QWidget::event(event);
}

void CallPage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The page takes focus on every show, so the back keys reach the navigator this page lies on.
    setFocus(Qt::OtherFocusReason);
}

void CallPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The remote video covers the page and is lowered beneath the layout's widgets; the local
    // inset sits 16 pixels from the top right and is raised above everything.
    _remote->setGeometry(rect());
    _remote->lower();
    _local->move(width() - 16 - _local->width(), 16);
    _local->raise();
}

void CallPage::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The theme's call background shows wherever the remote video is hidden.
    p.fillRect(rect(), Theme::of(this).call.background);
}
