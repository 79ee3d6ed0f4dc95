// SPDX-License-Identifier: GPL-3.0-or-later
// SPDX-FileCopyrightText: 2026 The ravezavo developers

#include "AudioFiles.h"

#include <QFile>

#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/synchronizedlyricsframe.h>
#include <taglib/unsynchronizedlyricsframe.h>
#include <taglib/xiphcomment.h>

namespace lyrics_test {

namespace {

TagLib::String taglibText(const QString& text)
{
    // The encoding is named because TagLib reads a std::string as Latin-1 by default, which would
    // garble lyrics beyond ASCII.
    return TagLib::String(text.toStdString(), TagLib::String::UTF8);
}

void appendBigEndian(QByteArray& bytes, std::uint64_t value, int width)
{
    // The highest byte goes first: 4096 at width 2 becomes 0x10 0x00. Bits above the width are
    // dropped silently.
    for (int i = width - 1; i >= 0; --i)
        bytes += static_cast<char>((value >> (8 * i)) & 0xFF);
}

QByteArray atom(const char* type, const QByteArray& body)
{
    QByteArray bytes;
    // The size field counts its own 4 bytes and the 4 of the type, so a body of 16 bytes gives 24.
    appendBigEndian(bytes, static_cast<std::uint64_t>(body.size() + 8), 4);
    // Appends up to the terminating null, so the type must be exactly four characters or the
    // header no longer matches the size.
    bytes += type;
    return bytes + body;
}

} // namespace

QByteArray silentMp3()
{
    // 128 kbit/s, 44.1 kHz, stereo: 417 bytes a frame.
    QByteArray frame("\xFF\xFB\x90\x00", 4);
    // The frame length includes the 4 header bytes: 144 * 128000 / 44100 is 417.96, cut to 417 as
    // the padding bit is clear.
    frame += QByteArray(417 - 4, '\0');
    return frame.repeated(20);
}

QByteArray emptyFlac()
{
    QByteArray bytes("fLaC");
    // The explicit length keeps the zero bytes in the literal. The 34 must match what follows: 2 +
    // 2 + 3 + 3 + 8 + 16.
    bytes += QByteArray("\x80\x00\x00\x22", 4); // the last metadata block: STREAMINFO, 34 bytes
    appendBigEndian(bytes, 4096, 2); // minimum and maximum block size
    appendBigEndian(bytes, 4096, 2);
    appendBigEndian(bytes, 0, 3); // frame sizes unknown
    appendBigEndian(bytes, 0, 3);
    // 20 bits of sample rate, 3 of channels - 1, 5 of bits per sample - 1, 36 of total samples.
    const std::uint64_t packed = (std::uint64_t {44100} << 44) | (std::uint64_t {1} << 41) | (std::uint64_t {15} << 36);
    // The shifts leave the low 36 bits zero, so the total of samples is 0; 1 stands for two
    // channels and 15 for 16 bits.
    appendBigEndian(bytes, packed, 8);
    bytes += QByteArray(16, '\0'); // MD5 of the audio
    return bytes;
}

QByteArray emptyMp4()
{
    QByteArray ftyp("M4A ");
    appendBigEndian(ftyp, 0, 4);
    ftyp += "M4A isom";
    QByteArray mvhd(4, '\0'); // version and flags
    appendBigEndian(mvhd, 0, 4); // created
    appendBigEndian(mvhd, 0, 4); // modified
    appendBigEndian(mvhd, 1000, 4); // time scale
    appendBigEndian(mvhd, 1000, 4); // duration
    // Fills the version 0 body up to 100 bytes: 4 of version and flags, 16 of times, 80 here.
    mvhd += QByteArray(80, '\0');
    return atom("ftyp", ftyp) + atom("moov", atom("mvhd", mvhd)) + atom("mdat", QByteArray(16, '\0'));
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // A short write counts as failure, just as a file that doesn't open.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

bool tagMp3WithSylt(const QString& path, const SyltLines& lines)
{
    // The false skips reading the audio properties, which tagging doesn't need.
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid())
        return false;
    auto* frame = new TagLib::ID3v2::SynchronizedLyricsFrame(TagLib::String::UTF8);
    frame->setTimestampFormat(TagLib::ID3v2::SynchronizedLyricsFrame::AbsoluteMilliseconds);
    frame->setType(TagLib::ID3v2::SynchronizedLyricsFrame::Lyrics);
    TagLib::ID3v2::SynchronizedLyricsFrame::SynchedTextList list;
    for (const auto& [ms, text] : lines)
        list.append({ms, taglibText(text)});
    frame->setSynchedText(list);
    // The tag takes ownership of the frame, so it is not deleted here; true creates the tag that a
    // fresh file lacks.
    file.ID3v2Tag(true)->addFrame(frame);
    return file.save(TagLib::MPEG::File::ID3v2);
}

bool tagMp3WithUslt(const QString& path, const QString& text)
{
    TagLib::MPEG::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid())
        return false;
    auto* frame = new TagLib::ID3v2::UnsynchronizedLyricsFrame(TagLib::String::UTF8);
    frame->setLanguage("eng");
    frame->setDescription("from the booklet"); // a description moves it to another property name
    frame->setText(taglibText(text));
    file.ID3v2Tag(true)->addFrame(frame);
    return file.save(TagLib::MPEG::File::ID3v2);
}

bool tagFlac(const QString& path, const char* field, const QString& text)
{
    TagLib::FLAC::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid())
        return false;
    // addField replaces earlier values of the same field by default, so tagging twice leaves the
    // last text.
    file.xiphComment(true)->addField(field, taglibText(text));
    return file.save();
}

bool tagMp4Lyrics(const QString& path, const QString& text)
{
    TagLib::MP4::File file(QFile::encodeName(path).constData(), false);
    if (!file.isValid() || !file.tag())
        return false;
    file.tag()->setItem("\251lyr", TagLib::StringList(taglibText(text)));
    return file.save();
}

} // namespace lyrics_test
