/*
 * Opens the file once and gathers each requested stream's codec parameters, tags and cover bytes
 * into a self-contained list, in request order.
 */
#include "media/AttachedStreamReader.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include "media/FfmpegPointers.h"
#include "media/InputFile.h"

namespace media {

std::vector<AttachedStream> AttachedStreamReader::Read(const std::string& path,
                                                       const std::vector<AttachedStreamInfo>& streams)
{
    std::vector<AttachedStream> read;
    if (streams.empty()) return read;
    InputFile file(path);
    for (const AttachedStreamInfo& info : streams) {
        // The expected kind follows the caller's description, so it is settled before attached_pic
        // is read.
        const AVStream& source =
            file.RequireStream(info.streamIndex, info.coverPicture ? InputFile::kCoverPicture : InputFile::kAttachment);
        AttachedStream stream;
        stream.info = info;
        stream.parameters = CopyCodecParameters(*source.codecpar);
        stream.tags = file.GetStreamTags(info.streamIndex);
        // The packet belongs to FFmpeg's stream and goes when the file closes, hence the copy.
        // Attachments leave `picture` empty.
        if (info.coverPicture)
            stream.picture.assign(source.attached_pic.data, source.attached_pic.data + source.attached_pic.size);
        read.push_back(std::move(stream));
    }
    return read;
}

} // namespace media
