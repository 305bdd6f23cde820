// The LZSS decoder's output window: match copies over the recent output, draining to the sink.
#include "zel/lzss_output_window.h"

#include "zel/lzss_format.h"

namespace Zel {

LZSSOutputWindow::LZSSOutputWindow(IOSlave& sink) : sink_(sink)
{
    // Block copies may run a block past a copy's end: the room in place
    // keeps that much spare, so nothing is written past the sink's memory.
    size_t room = 0;
    uint8_t* span = sink_.WritableSpan(room);
    if (span && room > kShortCopy) {
        base_ = span;
        inPlace_ = true;
        capacity_ = room - kShortCopy;
        return;
    }
    UseOwnBuffer();
}

void LZSSOutputWindow::UseOwnBuffer()
{
    buffer_ = std::make_unique_for_overwrite<uint8_t[]>(kBufferSize);
    base_ = buffer_.get();
    inPlace_ = false;
    capacity_ = kHistory + kDrainBlock;
}

void LZSSOutputWindow::CommitInPlace()
{
    const size_t fresh = end_ - kept_;
    sink_.CommitSpan(fresh);
    flushed_ += fresh;
    kept_ = end_;
}

void LZSSOutputWindow::LeaveSink()
{
    CommitInPlace();
    const uint8_t* written = base_;
    const size_t keep = end_ < kHistory ? end_ : kHistory;
    UseOwnBuffer();
    memcpy(base_, written + end_ - keep, keep);
    kept_ = keep;
    end_ = keep;
}

bool LZSSOutputWindow::Drain()
{
    if (failed_)
        return false;
    if (inPlace_) {
        LeaveSink();
        return true;
    }
    const size_t fresh = end_ - kept_;
    if (fresh > 0 && sink_.Write(base_ + kept_, fresh) != fresh) {
        failed_ = true;
        return false;
    }
    flushed_ += fresh;
    const size_t keep = end_ < kHistory ? end_ : kHistory;
    memmove(base_, base_ + end_ - keep, keep);
    kept_ = keep;
    end_ = keep;
    return true;
}

uint8_t* LZSSOutputWindow::Reserve(size_t count)
{
    // A request larger than the room a drain leaves is refused, not handed
    // a span that runs off the buffer.
    if (capacity_ - end_ < count && (!Drain() || capacity_ - end_ < count))
        return nullptr;
    return base_ + end_;
}

bool LZSSOutputWindow::CopyChecked(size_t distance, size_t length)
{
    if (distance == 0 || distance > kHistory || distance > Produced())
        return false;
    uint8_t* out = Reserve(length);
    if (out == nullptr)
        return false;
    const uint8_t* from = out - distance;
    if (distance >= kCopyBlock) {
        // No block reads what the same block writes, and a later block
        // reads what earlier ones wrote, as a match means.
        for (size_t done = 0; done < length; done += kCopyBlock)
            memcpy(out + done, from + done, kCopyBlock);
    } else if (distance == 1) {
        memset(out, *from, length);
    } else {
        // Overlapping copies repeat the pattern: after the first period is
        // written, the output so far is a whole number of periods and can be
        // copied onto its own end in doubling blocks.
        size_t done = distance < length ? distance : length;
        memcpy(out, from, done);
        while (done < length) {
            const size_t take = done < length - done ? done : length - done;
            memcpy(out + done, out, take);
            done += take;
        }
    }
    end_ += length;
    return true;
}

bool LZSSOutputWindow::Finish()
{
    if (inPlace_ && !failed_) {
        CommitInPlace();
        return true;
    }
    return Drain();
}

}  // namespace Zel
