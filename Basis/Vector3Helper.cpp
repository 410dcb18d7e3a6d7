/*
 * Copies three doubles into a protobuf vector and back; the array forms pass their elements to the
 * three-value forms, so the component order is set in one place.
 */
#include "Vector3Helper.h"

#include "Vector3.pb.h"

namespace Vector3Helper {

void ToProto(double x, double y, double z, q4pb::Vector3* vector)
{
    vector->set_x(x);
    vector->set_y(y);
    vector->set_z(z);
}

void ToProto(const double xyz[3], q4pb::Vector3* vector)
{
    ToProto(xyz[0], xyz[1], xyz[2], vector);
}

void FromProto(const q4pb::Vector3& vector, double& x, double& y, double& z)
{
    x = vector.x();
    y = vector.y();
    z = vector.z();
}

void FromProto(const q4pb::Vector3& vector, double xyz[3])
{
    FromProto(vector, xyz[0], xyz[1], xyz[2]);
}

}  // namespace Vector3Helper
