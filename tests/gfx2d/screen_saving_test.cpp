// Sprites and the screen saved to BMP and PNG and read back, and
// screenshots that are killed or meet a full disk.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "files/files_test_util.h"
#include "screen_fixture.h"

namespace {

class ScreenSavingTest : public ScreenTest {
protected:
    // A 5 x 3 sprite (odd width) of distinct colours with the key at (1, 2).
    void MakeSprite(int32_t n) {
        RgbaImage image;
        FillImage(image, 5, 3, [](int32_t x, int32_t y) {
            return Rgba{uint8_t(40 * x + 8), uint8_t(60 * y + 4), 200, uint8_t(x == 1 && y == 2 ? 0 : 255)};
        });
        Screen().Sprite(n)->CreateFromImage(image, Screen().spriteTransparentColour, nullptr);
        SpriteInfo* info = Screen().Info(n);
        info->imageWidth = info->textureWidth = 5;
        info->imageHeight = info->textureHeight = 3;
    }
    // What the sprite's pixel reads back as: RGB565 bytes widened by << 3, << 2.
    static Rgba Expected(int32_t x, int32_t y) {
        if (x == 1 && y == 2) return Rgba{0, 0, 0, 0};
        const uint16_t p = PackColour(uint32_t(40 * x + 8) | uint32_t(60 * y + 4) << 8 | 200u << 16);
        return Rgba{uint8_t((p >> 11) << 3), uint8_t(((p >> 5) & 63) << 2), uint8_t((p & 31) << 3), 255};
    }
    static void ExpectPixels(const RgbaImage& image) {
        ASSERT_EQ(image.width, 5);
        ASSERT_EQ(image.height, 3);
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < 5; ++x) {
                const uint8_t* p = image.pixels + (y * 5 + x) * 4;
                const Rgba e = Expected(x, y);
                if (e.a == 0) {
                    EXPECT_EQ(p[3], 0) << x << "," << y;
                    continue;
                }
                EXPECT_EQ(p[0], e.r) << x << "," << y;
                EXPECT_EQ(p[1], e.g) << x << "," << y;
                EXPECT_EQ(p[2], e.b) << x << "," << y;
                EXPECT_EQ(p[3], 255) << x << "," << y;
            }
        }
    }
    // Runs body in a forked child whose standard output goes to the file
    // "child.txt"; returns the child's process id.
    template <typename F>
    pid_t StartChild(F body) {
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            const int out = open((dir_ / "child.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out < 0 || dup2(out, 1) < 0) _exit(2);
            body();
            std::fflush(stdout);
            _exit(0);
        }
        return pid;
    }
    // Two different screens: black, and sprite 4 drawn at the top left.
    void DrawPicture(int32_t which) {
        gDisplay.ClearBackBuffer();
        if (which == 1) Screen().DrawSprite(4, 0, 0);
    }

    filestest::ScratchDir dir_;
};

TEST_F(ScreenSavingTest, SpriteRoundTripsThroughBmpAndPng) {
    MakeSprite(4);
    for (const char* name : {"shot.bmp", "shot.PnG"}) {
        const std::string path = dir_ / name;
        ASSERT_EQ(Screen().SaveSprite(4, path.c_str()), 1) << name;
        RgbaImage image;
        const bool png = name[5] == 'P';
        ASSERT_EQ(png ? image.ReadPng(path.c_str(), -1) : image.ReadBmp(path.c_str(), 0x8000FF), 1) << name;
        ExpectPixels(image);
    }
}

TEST_F(ScreenSavingTest, ScreenSavesWhatWasDrawn) {
    MakeSprite(4);
    Screen().DrawSprite(4, 0, 0);
    const std::string path = dir_ / "screen.bmp";
    ASSERT_EQ(Screen().SaveScreen(path.c_str()), 1);
    RgbaImage image;
    ASSERT_EQ(image.ReadBmp(path.c_str(), -1), 1);
    ASSERT_EQ(image.width, 320);
    ASSERT_EQ(image.height, 240);
    const uint8_t* p = image.pixels + (1 * 320 + 3) * 4;
    const Rgba e = Expected(3, 1);
    EXPECT_EQ(p[0], e.r);
    EXPECT_EQ(p[1], e.g);
    EXPECT_EQ(p[2], e.b);
}

TEST_F(ScreenSavingTest, SpriteWithoutPixelsWritesNothing) {
    Screen().GrabSprite(9, 400, 0, 8, 8);  // outside the view: size, no pixels
    ASSERT_EQ(Screen().Sprite(9)->width, 8);
    const std::string path = dir_ / "empty.png";
    EXPECT_EQ(Screen().SaveSprite(9, path.c_str()), 0);
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_EQ(Screen().SaveSprite(70000, path.c_str()), 0);
}

// Killed at any moment, a screenshot leaves the picture before it or the
// one after it, complete: never a cut or missing file.
TEST_F(ScreenSavingTest, KilledScreenshotsLeaveTheOldOrTheNewPicture) {
    MakeSprite(4);
    std::mt19937 random(34);
    for (const char* name : {"shot.bmp", "shot.png"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_ / name;
        filestest::Bytes pictures[2];
        for (int32_t which : {0, 1}) {
            DrawPicture(which);
            ASSERT_EQ(Screen().SaveScreen(path.c_str()), 1);
            pictures[which] = filestest::ReadFile(path);
        }
        ASSERT_NE(pictures[0], pictures[1]);
        for (int round = 0; round < 25; ++round) {
            const pid_t child = StartChild([&] {
                for (int i = 0; i < 2000; ++i) {  // bounded, should the kill never come
                    DrawPicture(i % 2);
                    Screen().SaveScreen(path.c_str());
                }
            });
            ASSERT_GT(child, 0);
            usleep(std::uniform_int_distribution<useconds_t>(0, 8000)(random));
            kill(child, SIGKILL);
            ASSERT_EQ(waitpid(child, nullptr, 0), child);
            const filestest::Bytes left = filestest::ReadFile(path);
            ASSERT_TRUE(left == pictures[0] || left == pictures[1])
                << "round " << round << ": " << left.size() << " bytes";
        }
    }
}

// A disk too full for the new picture keeps the old one, and the save
// reports the failure.
TEST_F(ScreenSavingTest, AFullDiskKeepsTheOldPictureAndSaysSo) {
    MakeSprite(4);
    for (const char* name : {"shot.bmp", "shot.png"}) {
        SCOPED_TRACE(name);
        const std::string path = dir_ / name;
        DrawPicture(0);
        ASSERT_EQ(Screen().SaveScreen(path.c_str()), 1);
        const filestest::Bytes old = filestest::ReadFile(path);
        DrawPicture(1);
        const pid_t child = StartChild([&] {
            // Files may grow to 200 bytes: less than either picture needs.
            const rlimit full{200, 200};
            signal(SIGXFSZ, SIG_IGN);  // the write fails instead of ending the process
            if (setrlimit(RLIMIT_FSIZE, &full) != 0) _exit(2);
            if (Screen().SaveScreen(path.c_str()) != 0) _exit(1);
        });
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the save reported success";
        EXPECT_EQ(filestest::ReadFile(path), old);
        const filestest::Bytes said = filestest::ReadFile(dir_ / "child.txt");
        EXPECT_EQ(std::string(said.begin(), said.end()), "can't write to file: " + path + "\n");
    }
}

}  // namespace
