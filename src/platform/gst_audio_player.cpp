/*
 * Plays one local file at a time through a GStreamer playbin that is built on first use and kept
 * for the player's life. A Qt timer on the owner's thread drains the pipeline's bus and queries
 * position and duration, turning them into signals. play resets the per-file state and starts the
 * file either PLAYING or, when a rate other than 1.0 is set, PAUSED; poll then applies the rate
 * once the pipeline has prerolled and moves on to PLAYING. unload is the one teardown shared by
 * stop, end of stream, errors and failed starts.
 */
#include "platform/gst_audio_player.h"

#include <gst/gst.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QTimer>
#include <mutex>

Q_LOGGING_CATEGORY(lcAudio, "corvane.audio")

namespace {

// The steady pace of bus and position reads, in milliseconds.
constexpr int kPollMs = 40;
// From a play to its first report: the play button turns to pause as soon as the sound starts, not up
// to a whole tick later; the steady pace resumes once it plays (or is paused before it did).
constexpr int kStartPollMs = 5;

// Initialises GStreamer once per process and remembers the result, so a failed start is never
// retried and every later player sees false.
bool ensureGst() {
    static std::once_flag once;
    static bool ok = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        ok = gst_init_check(nullptr, nullptr, &error);
        if (error != nullptr) {
            qCWarning(lcAudio) << "GStreamer did not start:" << error->message;
            g_error_free(error);
        }
    });
    return ok;
}

}  // namespace

GstAudioPlayer::GstAudioPlayer(const QString& sinkDescription, QObject* parent)
    : AudioPlayer(parent), _sinkDescription(sinkDescription), _timer(new QTimer(this)) {
    _timer->setInterval(kPollMs);
    connect(_timer, &QTimer::timeout, this, &GstAudioPlayer::poll);
}

// _built is set before any step can fail, so a failed build is not attempted again; later calls
// only report whether a playbin exists.
bool GstAudioPlayer::ensurePipeline() {
    if (_built) {
        return _playbin != nullptr;
    }
    _built = true;
    if (!ensureGst()) {
        return false;
    }
    _playbin = gst_element_factory_make("playbin", nullptr);
    if (_playbin == nullptr) {
        qCWarning(lcAudio) << "no playbin element";
        return false;
    }
    // Takes ownership of the new element's floating reference; the destructor's unref releases it.
    gst_object_ref_sink(_playbin);
    // Audio only: a voice file never needs a video window.
    g_object_set(_playbin, "flags", 0x2 /* audio */, nullptr);
    if (GstElement* tempo = gst_element_factory_make("scaletempo", nullptr)) {
        g_object_set(_playbin, "audio-filter", tempo, nullptr);
    } else {
        qCWarning(lcAudio) << "no scaletempo element: speed changes will move the pitch";
    }
    if (!_sinkDescription.isEmpty()) {
        GError* error = nullptr;
        GstElement* sink =
            gst_parse_bin_from_description(_sinkDescription.toUtf8().constData(), TRUE, &error);
        if (error != nullptr) {
            qCWarning(lcAudio) << "audio sink not made:" << error->message;
            g_error_free(error);
        }
        // The parser may return a sink together with an error, and that sink is still used.
        if (sink != nullptr) {
            _sink = sink;
            g_object_set(_playbin, "audio-sink", sink, nullptr);
        }
    }
    return true;
}

GstElement* GstAudioPlayer::pipeline() {
    ensurePipeline();
    return _playbin;
}

GstElement* GstAudioPlayer::customSink() {
    ensurePipeline();
    return _sink;
}

GstAudioPlayer::~GstAudioPlayer() {
    if (_playbin != nullptr) {
        gst_element_set_state(_playbin, GST_STATE_NULL);
        gst_object_unref(_playbin);
    }
}

void GstAudioPlayer::play(const QString& path) {
    if (!ensurePipeline()) {
        emit failed(QStringLiteral("no audio player"));
        return;
    }
    // Tears down the previous file's stream before the new uri is set.
    gst_element_set_state(_playbin, GST_STATE_NULL);
    GError* error = nullptr;
    // The path is made absolute first, since a file URI needs an absolute path.
    gchar* uri = gst_filename_to_uri(QFileInfo(path).absoluteFilePath().toUtf8().constData(), &error);
    if (uri == nullptr) {
        if (error != nullptr) {
            g_error_free(error);
        }
        emit failed(QStringLiteral("not a file path"));
        return;
    }
    g_object_set(_playbin, "uri", uri, nullptr);
    g_free(uri);
    _loaded = true;
    _userPaused = false;
    // Minus one marks these values as unknown, so the first poll reports both, even a position of
    // 0.
    _position = -1;
    _duration = -1;
    // A rate seek before the file has prerolled is lost: at another rate the file stops at PAUSED,
    // gets its rate there, and only then plays, so not one sample sounds at the old speed.
    _rateApplied = _rate == 1.0;
    if (gst_element_set_state(_playbin, _rateApplied ? GST_STATE_PLAYING : GST_STATE_PAUSED) ==
        GST_STATE_CHANGE_FAILURE) {
        unload();
        emit failed(QStringLiteral("could not start"));
        return;
    }
    // The short start interval lasts until setPlaying(true) or pause sets kPollMs again.
    _timer->start(kStartPollMs);
}

void GstAudioPlayer::pause() {
    _userPaused = true;
    _timer->setInterval(kPollMs);
    if (_loaded) {
        gst_element_set_state(_playbin, GST_STATE_PAUSED);
    }
}

void GstAudioPlayer::resume() {
    _userPaused = false;
    if (_loaded) {
        gst_element_set_state(_playbin, GST_STATE_PLAYING);
    }
}

void GstAudioPlayer::stop() {
    unload();
}

void GstAudioPlayer::seek(qint64 positionMs) {
    if (!_loaded) {
        return;
    }
    // Keeps the current rate and clamps negative targets to 0; milliseconds become nanoseconds,
    // e.g. 1500 ms is 1,500,000,000 ns.
    gst_element_seek(_playbin, _rate, GST_FORMAT_TIME,
                     static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                     GST_SEEK_TYPE_SET, std::max<qint64>(0, positionMs) * GST_MSECOND, GST_SEEK_TYPE_NONE, 0);
}

void GstAudioPlayer::setRate(double rate) {
    // Written this way so that zero, negative values and NaN are all ignored.
    if (!(rate > 0)) {
        return;
    }
    _rate = rate;
    if (_loaded) {
        _rateApplied = false;
        GstState state = GST_STATE_NULL;
        // A zero timeout reads the current state without waiting; below PAUSED, poll applies the
        // rate on the next state change instead.
        gst_element_get_state(_playbin, &state, nullptr, 0);
        if (state >= GST_STATE_PAUSED) {
            applyRate();
        }
    }
}

void GstAudioPlayer::applyRate() {
    gint64 position = 0;
    // When the position is unknown, the new rate starts from the beginning.
    if (!gst_element_query_position(_playbin, GST_FORMAT_TIME, &position)) {
        position = 0;
    }
    if (gst_element_seek(_playbin, _rate, GST_FORMAT_TIME,
                         static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE),
                         GST_SEEK_TYPE_SET, position, GST_SEEK_TYPE_NONE, 0)) {
        // Marked applied only when the seek succeeds, so poll tries again on the next state
        // change.
        _rateApplied = true;
    }
}

void GstAudioPlayer::unload() {
    // The timer stops first, so no poll reads a pipeline that is being torn down.
    _timer->stop();
    if (_playbin != nullptr) {
        gst_element_set_state(_playbin, GST_STATE_NULL);
    }
    _loaded = false;
    setPlaying(false);
}

void GstAudioPlayer::setPlaying(bool playing) {
    if (playing) {
        _timer->setInterval(kPollMs);
    }
    // Emits only on a real change.
    if (_playing != playing) {
        _playing = playing;
        emit playingChanged(playing);
    }
}

void GstAudioPlayer::poll() {
    if (_playbin == nullptr || !_loaded) {
        return;
    }
    GstBus* bus = gst_element_get_bus(_playbin);
    // Stops draining as soon as EOS or an error unloads, so later messages of the finished file
    // are dropped.
    while (_loaded) {
        GstMessage* msg = gst_bus_pop(bus);
        if (msg == nullptr) {
            break;
        }
        switch (GST_MESSAGE_TYPE(msg)) {
            case GST_MESSAGE_EOS:
                unload();
                emit completed();
                break;
            case GST_MESSAGE_ERROR: {
                GError* error = nullptr;
                gst_message_parse_error(msg, &error, nullptr);
                const QString reason = error != nullptr ? QString::fromUtf8(error->message) : QString();
                if (error != nullptr) {
                    g_error_free(error);
                }
                unload();
                emit failed(reason);
                break;
            }
            case GST_MESSAGE_STATE_CHANGED:
                if (GST_MESSAGE_SRC(msg) == GST_OBJECT(_playbin)) {
                    GstState oldState, newState, pending;
                    gst_message_parse_state_changed(msg, &oldState, &newState, &pending);
                    // The first time the pipeline reaches PAUSED or above after play or setRate,
                    // the rate seek goes in. A pipeline that settled in PAUSED with nothing
                    // pending, while the user did not pause, was started paused by play for that
                    // seek, so it continues to PLAYING.
                    if (newState >= GST_STATE_PAUSED && !_rateApplied) {
                        applyRate();
                        if (newState == GST_STATE_PAUSED && pending == GST_STATE_VOID_PENDING &&
                            !_userPaused) {
                            gst_element_set_state(_playbin, GST_STATE_PLAYING);
                        }
                    }
                    setPlaying(newState == GST_STATE_PLAYING);
                }
                break;
            case GST_MESSAGE_DURATION_CHANGED:
                // Forces the duration to be queried again below.
                _duration = -1;
                break;
            default:
                break;
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    if (!_loaded) {
        return;
    }
    gint64 value = 0;
    // Only a positive duration is reported, converted from nanoseconds, e.g. 65,300,000,000 ns is
    // 65300 ms.
    if (_duration < 0 && gst_element_query_duration(_playbin, GST_FORMAT_TIME, &value) && value > 0) {
        _duration = value / GST_MSECOND;
        emit durationChanged(_duration);
    }
    if (gst_element_query_position(_playbin, GST_FORMAT_TIME, &value)) {
        const qint64 ms = value / GST_MSECOND;
        // Only changed positions are emitted.
        if (ms != _position) {
            _position = ms;
            emit positionChanged(ms);
        }
    }
}
