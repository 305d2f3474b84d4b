#pragma once
// The identity and the items of one emulated sensor as its requests see
// them: the hello's identity, the learn request's answer, and the values a
// GET reads and a SET changes (clock, descriptions, network settings,
// display format, flash erase). Works on the sensor's state, which the sensor
// owns; the sensor hands each of these requests here.

#include <cstdint>

class KTX_MessageSupervisor;
class KTX_SimSensor;

class KTX_SimSensorItems {
public:
  explicit KTX_SimSensorItems(KTX_SimSensor &p_roSensor);
  KTX_SimSensorItems(const KTX_SimSensorItems &) = delete;
  KTX_SimSensorItems &operator=(const KTX_SimSensorItems &) = delete;

  int32_t WriteIdentity(KTX_MessageSupervisor &p_roResponse);
  // p_rbAnswer false: the learn request excludes the sensor, which stays silent.
  int32_t HandleLearn(KTX_MessageSupervisor &p_roRequest, KTX_MessageSupervisor &p_roResponse, bool &p_rbAnswer);
  int32_t HandleGet(KTX_MessageSupervisor &p_roRequest, uint64_t p_u64NowMs, KTX_MessageSupervisor &p_roResponse);
  int32_t HandleSet(KTX_MessageSupervisor &p_roRequest);

private:
  int32_t WriteGetItem(uint16_t p_u16Item, uint64_t p_u64NowMs, KTX_MessageSupervisor &p_roResponse);

  KTX_SimSensor &c_roSensor;
};
