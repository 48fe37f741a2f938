// The 3D commands that query objects: collisions and faces. Numbers arrive
// as the runtime's doubles; object and frame numbers are truncated, the
// other values rounded to float. An object number outside 0..4095, or no
// 3D context yet, gives no hit / no faces.
#pragma once

class NumArray;

// 1.0 when the sphere touches object n at frame f, else 0.0.
double CmdCollideSphere(double n, double f, double radius, double x, double y, double z);
// 1.0 when the upright box centred at (x, y, z), width along x and z and
// height along y, touches object n at frame f, else 0.0.
double CmdCollideBox(double n, double f, double x, double y, double z, double width, double height);
// Distance to the nearest hit ahead along the ray, else the negative
// distance of the nearest hit behind, else 0.0.
double CmdCollideRay(double n, double f, double ox, double oy, double oz, double dx, double dy, double dz);

// Triangles of frame 0 over all parts of object n.
double CmdCountFaces(double n);
// array := 3 x 9 values of face k of frame f of object n, numbered across
// the parts: per corner x, y, z, u, v, colour code (unsigned), nx, ny, nz.
// All zero when there is no such face.
void CmdGetFace(double n, double f, double k, NumArray& array);
