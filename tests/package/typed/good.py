"""A typed program over the installed Python package: mypy --strict accepts it."""
import tessel_sdk as sdk
import velmora_sdk_schema as schema


def configuration(base_url: str) -> sdk.VelmoraConfiguration:
    credentials = sdk.VelmoraCredentials("velmora-emulator", "velmora-emulator-secret")
    return sdk.VelmoraConfiguration(base_url, base_url + "oauth/token", credentials, pool_poll_interval_ms=1000,
                                    pool_poll_limit=10, claim_poll_interval_ms=100, claim_poll_limit=200)


async def namespace_names(client: sdk.VelmoraClient) -> list[str]:
    try:
        return [namespace.name for namespace in await client.list_namespaces()]
    except sdk.SdkError.Status as error:
        status: int = error.status
        return [f"{error.operation} answered {status}"]


def web_service() -> schema.SandboxService:
    return schema.SandboxServiceBuilder().name("web").target_port(8080).build()


def release() -> str:
    with sdk.VelmoraClient.connect_with_native_http_client(configuration("http://127.0.0.1:1/")) as client:
        assert isinstance(client, sdk.VelmoraClient)
    return sdk.__version__ + " " + sdk.sdk_version()
