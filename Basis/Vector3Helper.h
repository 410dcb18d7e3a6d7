#pragma once

// Points and directions as three doubles (x, y, z) and as q4pb::Vector3.

namespace q4pb {
class Vector3;
}

namespace Vector3Helper {

// Sets x, y and z, all three marked present.
void ToProto(double x, double y, double z, q4pb::Vector3* vector);
void ToProto(const double xyz[3], q4pb::Vector3* vector);

// The three fields in the order x, y, z; an absent field reads as 0.
void FromProto(const q4pb::Vector3& vector, double& x, double& y, double& z);
void FromProto(const q4pb::Vector3& vector, double xyz[3]);

}  // namespace Vector3Helper
