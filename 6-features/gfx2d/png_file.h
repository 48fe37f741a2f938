// PNG reading and writing through libpng with file callbacks.
//
// Reading is three steps over one reader at a time (libpng structures and the
// file are held between them): OpenPngReader, ReadPngRows, ClosePngReader.
// RgbaImage::ReadPng is built on them. Not re-entrant.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstdio>

// The file behind a libpng read or write.
struct PngFile {
    FILE* file = nullptr;
    int64_t size = 0;      // bytes; measured for reading, 0 when writing
    int64_t position = 0;  // bytes handed to libpng so far
    bool owned = false;    // closed with the reader (the files it opened itself)
};

// Opens name (letter case resolved) and reads the header. Releases whatever
// an earlier reader left first. Returns 1 with the size of the rows as they
// will be read (8 bits per channel; 1 to 4 channels: grey, grey with alpha,
// RGB, RGB with alpha; palettes and transparency expanded, 16 bits
// stripped), else 0: the file does not open or is no PNG ("File %s is not a
// PNG file." unless it starts as a BMP, which the BMP reader has spoken
// for), the picture has another form (messages for a bit depth or colour
// type it cannot give), a height of 0, more pixels than
// RgbaImage::kMaxPixels or sizes that its data cannot hold (a
// "File %s is too large: ..." message for both). RgbaImage::ReadPng adds
// "File %s: not enough memory for W x H pixels." when the pixels find no
// memory.
int32_t OpenPngReader(const char* name, int32_t* width, int32_t* height, int32_t* rowBytes, int32_t* channels);
// The same on a file already open, read from its start; closing the reader
// leaves the file open. `name` is its name in messages.
int32_t OpenPngReaderOn(std::FILE* file, const char* name, int32_t* width, int32_t* height, int32_t* rowBytes,
                        int32_t* channels);
// Reads all rows of the open reader into rowBuffer (row bytes x height
// bytes), pointing rowPointers (height entries) at them. 1, or 0 on a
// decoding error.
int32_t ReadPngRows(uint8_t* rowBuffer, uint8_t** rowPointers);
// Destroys the libpng structures and closes the file it opened.
void ClosePngReader();

// libpng's I/O callbacks over a PngFile (its io pointer). Data that cannot
// be delivered in full is a libpng error, never uninitialised bytes.
void PngReadCallback(png_structp png, png_bytep data, size_t length);
void PngWriteCallback(png_structp png, png_bytep data, size_t length);
void PngFlushCallback(png_structp png);

// Writes width x height pixels of 4 bytes (B, G, R, A, rows top-down) as an
// 8-bit RGBA PNG with a zeroed 256-entry suggested palette. The old file
// stays until the new one is complete (ReplaceFileContents): a failed write
// prints "can't write to file: %s\n" and leaves it as it was. 1 on success,
// 0 otherwise.
int32_t SavePng(const char* name, const uint8_t* pixels, int32_t width, int32_t height);
// The same PNG written to a file already open, at its position (left open;
// nothing printed). SavePng writes through it.
int32_t SavePngTo(std::FILE* file, const uint8_t* pixels, int32_t width, int32_t height);
