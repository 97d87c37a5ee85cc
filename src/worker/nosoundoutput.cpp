// SPDX-License-Identifier: GPL-3.0-or-later
// Linked into the programs that never play sound (narravox-speak and
// narravox-convert): eSpeak NG opens sound output as it starts, whatever
// output mode it is given, through pcaudiolib and so PulseAudio. On a desktop
// that is a connection to the sound server and a 64 MiB shared-memory file for
// every speech process, and under a file-size limit below that, the end of the
// program before its first line of work. These definitions come before
// pcaudiolib's in the dynamic linker's search, so eSpeak NG gets no sound
// device; it needs none to make samples.

#include <cstddef>

extern "C" {

struct audio_object;

__attribute__((visibility("default"))) audio_object *create_audio_device_object(const char *, const char *,
                                                                                const char *)
{
    return nullptr;
}

// The rest of pcaudiolib's interface, for a program that would ask a device of
// none: each fails or does nothing.
__attribute__((visibility("default"))) int audio_object_open(audio_object *, int, unsigned, unsigned char)
{
    return -1;
}
__attribute__((visibility("default"))) void audio_object_close(audio_object *) {}
__attribute__((visibility("default"))) void audio_object_destroy(audio_object *) {}
__attribute__((visibility("default"))) int audio_object_write(audio_object *, const void *, size_t)
{
    return -1;
}
__attribute__((visibility("default"))) int audio_object_drain(audio_object *)
{
    return 0;
}
__attribute__((visibility("default"))) int audio_object_flush(audio_object *)
{
    return 0;
}
__attribute__((visibility("default"))) const char *audio_object_strerror(audio_object *, int)
{
    return "no sound output";
}
}
