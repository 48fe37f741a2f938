/*
 * What the card's SDL_mixer and libmad make of a piece of music: the
 * samples the game's music path hands to the sound device, for comparing
 * with what the test machine's /dev/dsp took. Built with the GP2X
 * toolchain against its second SDL (the one with the disk sound driver),
 * run under qemu-arm: the same code and arithmetic as on the card.
 *
 *     music_reference MUSIC OUTPUT SECONDS
 *
 * The mixer is opened as the game opens it (44,100 Hz, signed 16-bit
 * little-endian, stereo, 256 frames a buffer) and the music played looped
 * at full volume from its start. OUTPUT gets at least SECONDS of it, after
 * the silent buffers written before the music began; how many bytes those
 * are is printed ("music starts at byte N"): a piece may begin with
 * silence of its own, which nothing else tells from them.
 */
#include <SDL.h>
#include <SDL_mixer.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>

int main(int argc, char** argv) {
    if (argc != 4) {
        fprintf(stderr, "usage: music_reference MUSIC OUTPUT SECONDS\n");
        return 2;
    }
    const long wanted = atol(argv[3]) * 44100L * 4;
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", argv[2], 1);
    setenv("SDL_DISKAUDIODELAY", "0", 1);
    if (SDL_Init(SDL_INIT_AUDIO) != 0 || Mix_OpenAudio(44100, AUDIO_S16LSB, 2, 256) != 0) {
        fprintf(stderr, "music_reference: no mixer: %s\n", SDL_GetError());
        return 1;
    }
    Mix_Music* music = Mix_LoadMUS(argv[1]);
    if (music == NULL) {
        fprintf(stderr, "music_reference: %s: %s\n", argv[1], Mix_GetError());
        return 1;
    }
    /* With the mixer's lock held, the sound thread stops before it mixes
     * its next buffer, once it has written the one before: the file then
     * ends where the music will begin. */
    struct stat written;
    SDL_LockAudio();
    SDL_Delay(200);
    if (stat(argv[2], &written) != 0) written.st_size = 0;
    Mix_PlayMusic(music, -1);
    Mix_VolumeMusic(MIX_MAX_VOLUME);
    SDL_UnlockAudio();
    printf("music starts at byte %ld\n", (long)written.st_size);
    while (stat(argv[2], &written) != 0 || written.st_size < wanted) SDL_Delay(10);
    Mix_HaltMusic();
    Mix_FreeMusic(music);
    Mix_CloseAudio();
    SDL_Quit();
    return 0;
}
