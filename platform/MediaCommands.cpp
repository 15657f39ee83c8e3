#include "platform/MediaCommands.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QEventLoop>
#include <QFileInfo>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QRegularExpression>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <utility>

namespace {

// How long an "open" waits for the player to say whether it can play the file.
constexpr int kLoadTimeoutMs = 5000;

class QtMediaPlayerDevice : public MediaPlayerDevice {
public:
    int open(const QString& path) override
    {
        if (!QFileInfo(path).isFile())
            return MediaCommands::kFileNotFound;
        if (QMediaDevices::audioOutputs().isEmpty())
            return MediaCommands::kNoAudioOutput;
        // The player is only made for a file it may play: making it starts the media framework.
        player_ = std::make_unique<QMediaPlayer>();
        output_ = std::make_unique<QAudioOutput>();
        player_->setAudioOutput(output_.get());

        QEventLoop loop;
        QTimer deadline;
        deadline.setSingleShot(true);
        QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
        QObject::connect(player_.get(), &QMediaPlayer::mediaStatusChanged, &loop,
                         [&loop](QMediaPlayer::MediaStatus status) {
                             if (status != QMediaPlayer::LoadingMedia)
                                 loop.quit();
                         });
        QObject::connect(player_.get(), &QMediaPlayer::errorOccurred, &loop, &QEventLoop::quit);
        player_->setSource(QUrl::fromLocalFile(path));
        if (player_->mediaStatus() == QMediaPlayer::LoadingMedia) {
            deadline.start(kLoadTimeoutMs);
            loop.exec(QEventLoop::ExcludeUserInputEvents);
        }
        const QMediaPlayer::MediaStatus status = player_->mediaStatus();
        if (player_->error() != QMediaPlayer::NoError || status == QMediaPlayer::InvalidMedia
            || status == QMediaPlayer::NoMedia || status == QMediaPlayer::LoadingMedia)
            return MediaCommands::kCannotPlay;
        return 0;
    }
    // Only called once open() succeeded.
    qint64 lengthMs() override { return player_->duration(); }
    qint64 positionMs() override
    {
        // At the end of the sound the player may already have gone back to its start.
        return player_->mediaStatus() == QMediaPlayer::EndOfMedia ? player_->duration() : player_->position();
    }
    bool playing() override { return player_->playbackState() == QMediaPlayer::PlayingState; }
    void play() override { player_->play(); }
    void stop() override { player_->stop(); }
    void seekToStart() override { player_->setPosition(0); }

private:
    std::unique_ptr<QMediaPlayer> player_;
    std::unique_ptr<QAudioOutput> output_;
};

MediaCommands::DeviceFactory& deviceFactory()
{
    static MediaCommands::DeviceFactory factory;
    return factory;
}

}  // namespace

MediaCommands::~MediaCommands() = default;

MediaCommands::DeviceFactory MediaCommands::setDeviceFactory(DeviceFactory factory)
{
    return std::exchange(deviceFactory(), std::move(factory));
}

QString MediaCommands::errorString(int code)
{
    switch (code) {
    case 0: return QStringLiteral("The command was carried out.");
    case kUnknownCommand: return QStringLiteral("The media command is not recognised.");
    case kNotOpen: return QStringLiteral("No media file is open under this name.");
    case kFileNotFound: return QStringLiteral("The media file cannot be found.");
    case kCannotPlay: return QStringLiteral("The media file is not in a format the player can play.");
    case kNoAudioOutput: return QStringLiteral("No sound output device is available.");
    case kAliasInUse: return QStringLiteral("A media file is already open under this name.");
    case kBadParameter: return QStringLiteral("The media command has a parameter the player does not know.");
    default: return QStringLiteral("Unknown media error.");
    }
}

int MediaCommands::send(const QString& command, QString* reply)
{
    if (reply)
        reply->clear();
    static const QRegularExpression openCommand(QStringLiteral("^\\s*open\\s+\"([^\"]*)\"\\s+alias\\s+(\\S+)\\s*$"),
                                                QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = openCommand.match(command); match.hasMatch()) {
        const QString alias = match.captured(2).toLower();
        if (devices_.contains(alias))
            return kAliasInUse;
        std::unique_ptr<MediaPlayerDevice> device =
            deviceFactory() ? deviceFactory()() : std::make_unique<QtMediaPlayerDevice>();
        if (const int error = device->open(match.captured(1)))
            return error;
        devices_[alias] = std::move(device);
        return 0;
    }

    const QStringList words = command.toLower().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (words.size() < 2)
        return kUnknownCommand;
    const QString& verb = words[0];
    const auto found = devices_.find(words[1]);
    if (found == devices_.end())
        return kNotOpen;
    MediaPlayerDevice& device = *found->second;
    const QStringList rest = words.mid(2);

    if (verb == u"close") {
        device.stop();
        devices_.erase(found);
        return 0;
    }
    if (verb == u"stop" && rest.isEmpty()) {
        device.stop();
        return 0;
    }
    if (verb == u"play" && rest.isEmpty()) {
        device.play();
        return 0;
    }
    if (verb == u"seek")
        return rest == QStringList {QStringLiteral("to"), QStringLiteral("start")} ? (device.seekToStart(), 0) : kBadParameter;
    if (verb == u"set")
        return rest == QStringList {QStringLiteral("time"), QStringLiteral("format"), QStringLiteral("milliseconds")}
                   ? 0 : kBadParameter;
    // A player of sound alone has no picture to switch on or place.
    if (verb == u"setvideo" || verb == u"put")
        return 0;
    if (verb == u"status" && rest.size() == 1) {
        QString answer;
        if (rest[0] == u"length")
            answer = QString::number(device.lengthMs());
        else if (rest[0] == u"position")
            answer = QString::number(device.positionMs());
        else if (rest[0] == u"mode")
            answer = device.playing() ? QStringLiteral("playing") : QStringLiteral("stopped");
        else
            return kBadParameter;
        if (reply)
            *reply = answer;
        return 0;
    }
    return kUnknownCommand;
}
