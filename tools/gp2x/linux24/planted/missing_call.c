/* Planted fault: a system call Linux 2.4 lacks (240, futex), made in the old
 * ABI's form as a library would make it; the program itself goes on. */
int main(void) {
    register long r0 __asm__("r0") = 0;
    __asm__ volatile("swi 0x9000f0" : "+r"(r0) : : "memory");
    return r0 == -38 ? 0 : 1;  /* ENOSYS */
}
