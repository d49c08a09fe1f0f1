// The console sound library front end.
#pragma once

void SpuInit();
