// Runs a measurement inside Mesa's software GL (OSMesa, RGB565 with a 16-bit
// depth buffer) in a child process, because OSMesa picks its driver once per
// process from GALLIUM_DRIVER: "softpipe", or "llvmpipe" held to one thread
// (LP_NUM_THREADS=0). The measurement runs with the context current and
// returns one number, which comes back through a pipe; negative when Mesa
// could not run.
#pragma once

#if PRESS_HAVE_OSMESA

#include <GL/gl.h>
#include <GL/osmesa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

namespace osmesapeer {

inline double MeasureInChild(const char* driver, int width, int height, const std::function<double()>& measure) {
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (child == 0) {
        close(fds[0]);
        setenv("GALLIUM_DRIVER", driver, 1);
        setenv("LP_NUM_THREADS", "0", 1);
        double result = -1;
        std::vector<uint16_t> buffer(static_cast<size_t>(width) * static_cast<size_t>(height));
        OSMesaContext context = OSMesaCreateContextExt(OSMESA_RGB_565, 16, 0, 0, nullptr);
        if (context && OSMesaMakeCurrent(context, buffer.data(), GL_UNSIGNED_SHORT_5_6_5, width, height)) {
            result = measure();
        }
        if (write(fds[1], &result, sizeof result) != sizeof result) _exit(1);
        _exit(0);
    }
    close(fds[1]);
    double result = -1;
    if (read(fds[0], &result, sizeof result) != sizeof result) result = -1;
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return result;
}

}  // namespace osmesapeer

#endif
